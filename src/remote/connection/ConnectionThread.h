#pragma once

#include "model/SpeedLimits.h"
#include "remote/connection/Connection.h"

#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>
#include <thread>

// Its thread: owns one connection and the I/O thread it lives on. Creating it starts
// connecting on that thread; run() is the one way to have an operation run
// there and get its outcome as a QFuture. Thread-safe.
class ConnectionThread final {
public:
    explicit ConnectionThread(ConnectOptions options);
    // Closes at once and waits for the thread, unless it is still
    // connecting (it may be waiting for the user): then it is left to end
    // on its own.
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    // Runs body's task on the I/O thread, after connecting has finished.
    // If connecting failed or the connection has ended, the future fails
    // with that reason.
    template <typename T> QFuture<T> run(std::function<Task<T>(Connection&)> body);

    // Closes now; running operations fail, and a connect under way is given
    // up before it sends any credential. The future ends once closed.
    QFuture<void> close();
    // Closes once no operation runs any more.
    void closeWhenIdle();
    // The copies' speed limits from now on (see TransferScheduler), also
    // while they run.
    void setSpeedLimits(const SpeedLimits& limits);
    // ended(why) runs on the I/O thread as the connection ends, before its
    // waiting requests fail, or once connecting has failed.
    void whenEnding(std::function<void(const std::exception_ptr& why)> ended);
    // The I/O thread has ended.
    bool hasFinished() const { return m_connection->hasFinished(); }
    // Whether connection is the one this thread runs.
    bool owns(const Connection& connection) const { return m_connection.get() == &connection; }

private:
    // A started promise and its future: every future of a connection comes from here.
    template <typename T> static std::shared_ptr<QPromise<T>> promised();

    std::shared_ptr<Connection> m_connection;
    std::thread m_thread;
};

template <typename T> std::shared_ptr<QPromise<T>> ConnectionThread::promised()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T> QFuture<T> ConnectionThread::run(std::function<Task<T>(Connection&)> body)
{
    const std::shared_ptr<QPromise<T>> promise = promised<T>();
    QFuture<T> future = promise->future();
    Connection* connection = m_connection.get();
    connection->post([connection, promise, body = std::move(body)](const std::exception_ptr& ended) {
        if (ended) {
            promise->setException(ended);
            promise->finish();
            return;
        }
        connection->operationStarted();
        // The promise is settled from the top of the loop, never from inside
        // libssh, so that continuations attached without a context are safe.
        auto settle = [connection, promise](auto fill) {
            connection->defer([connection, promise, fill = std::move(fill)]() mutable {
                fill(*promise);
                promise->finish();
                connection->operationEnded();
            });
        };
        auto fail = [settle](std::exception_ptr error) {
            settle([error](QPromise<T>& settled) { settled.setException(error); });
        };
        if constexpr (std::is_void_v<T>) {
            startTask(
                body(*connection), [settle] { settle([](QPromise<T>&) {}); }, fail);
        } else {
            startTask(
                body(*connection),
                [settle](T value) {
                    settle([value = std::move(value)](QPromise<T>& settled) mutable {
                        settled.addResult(std::move(value));
                    });
                },
                fail);
        }
    });
    return future;
}
