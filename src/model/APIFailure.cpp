/*
 * Carries one message as both QString and UTF-8, and turns caught exceptions into user text by
 * rethrowing them through handlers ordered from specific to general.
 */
#include "model/APIFailure.h"

#include <QException>

APIFailure::APIFailure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

QString describeFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIFailure& failure) {
        // Must precede the std::exception handler, which would also catch this derived type.
        return failure.message();
    } catch (const QUnhandledException& wrapped) {
        // QtConcurrent wraps exceptions that are not QExceptions.
        if (wrapped.exception())
            return describeFailure(wrapped.exception());
        // A wrapper holding no exception has nothing to rethrow.
        return QStringLiteral("未知错误");
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

QString withDetail(const QString& text, const QString& detail)
{
    const QString trimmed = detail.trimmed();
    return trimmed.isEmpty() ? text : text % QStringLiteral("（") % trimmed % QStringLiteral("）");
}
