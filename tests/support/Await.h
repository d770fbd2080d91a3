#pragma once

#include "model/APIFailure.h"

#include <QFuture>
#include <QTest>

// Waiting for the engine's futures in tests, with the event loop running.

// Fails the test unless future finishes within the (generous) bound.
#define AWAIT(future)                                                                                        \
    QVERIFY2(QTest::qWaitFor([&] { return (future).isFinished(); }, 300000), "the operation did not finish")

// The error text of a finished future, empty when it succeeded.
template <typename T> QString errorOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            future.result();
        return QString();
    } catch (...) {
        return describeFailure(std::current_exception());
    }
}

// The error text once future has finished, empty on success, or
// "<time-out>" when it does not finish within the (generous) bound.
template <typename T> QString outcome(QFuture<T> future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 300000) ? errorOf(future)
                                                                        : QStringLiteral("<time-out>");
}
