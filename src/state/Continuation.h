#pragma once

#include "model/APIFailure.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <type_traits>

// Calls done(result), or failed(the error's description) (failed(the error)
// where failed takes an exception_ptr), on the context object's thread once
// the future has finished, always from the event loop.
// The watcher is a child of the context: if the context goes away first,
// nothing runs and nothing refers to it afterwards.
template <typename T, typename Done, typename Failed>
void onFinished(const QFuture<T>& future, QObject* context, Done done, Failed failed)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done), failed = std::move(failed)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> finished = watcher->future();
                         try {
                             finished.waitForFinished(); // rethrows the operation's error
                             if (finished.isCanceled() && finished.resultCount() == 0)
                                 throw APIFailure(QStringLiteral("操作被中断"));
                         } catch (...) {
                             if constexpr (std::is_invocable_v<Failed&, const std::exception_ptr&>)
                                 failed(std::current_exception());
                             else
                                 failed(describeFailure(std::current_exception()));
                             return;
                         }
                         if constexpr (std::is_void_v<T>)
                             done();
                         else
                             done(finished.result());
                     });
    watcher->setFuture(future);
}
