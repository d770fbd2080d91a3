#pragma once

#include "APIFailure.h"

#include <QFuture>
#include <QObject>
#include <type_traits>

// Calls done(result), or failed(the error's description), on the context
// object's thread once the future has finished. Nothing runs if the context
// is gone by then.
template <typename T, typename Done, typename Failed>
void onFinished(QFuture<T> future, QObject* context, Done done, Failed failed)
{
    future.then(context, [done = std::move(done), failed = std::move(failed)](QFuture<T> finished) mutable {
        try {
            finished.waitForFinished(); // rethrows the operation's error
            if (finished.isCanceled())
                throw APIFailure(QStringLiteral("操作被中断"));
        } catch (...) {
            failed(describeFailure(std::current_exception()));
            return;
        }
        if constexpr (std::is_void_v<T>)
            done();
        else
            done(finished.result());
    });
}
