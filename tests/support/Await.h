#pragma once

#include "APIFailure.h"

#include <QFuture>
#include <QTest>

// Waiting for the engine's futures in tests, with the event loop running.

// Fails the test unless future finishes within the (generous) bound.
#define AWAIT(future) \
    QVERIFY2(QTest::qWaitFor([&] { return (future).isFinished(); }, 300000), "the operation did not finish")

// The error text of a finished future, empty when it succeeded.
template <typename T>
QString errorOf(QFuture<T> future)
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
