#pragma once

#include "remote/connection/ConnectionCore.h"

#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>
#include <thread>

// Owns one connection's I/O thread. Creating it starts connecting on that
// thread; operations run there and report through QFutures. Thread-safe.
class SftpConnection final {
public:
    explicit SftpConnection(ConnectOptions options);
    // Closes at once and waits for the thread, unless it is still
    // connecting (it may be waiting for the user): then it is left to end
    // on its own.
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Runs body's task on the I/O thread, after connecting has finished.
    // If connecting failed or the connection has ended, the future fails
    // with that reason.
    template <typename T> QFuture<T> run(std::function<Task<T>(ConnectionCore&)> body);

    // Closes now; running operations fail. The future ends once closed.
    QFuture<void> close();
    // Closes once no operation runs any more.
    void closeWhenIdle();
    // The I/O thread has ended.
    bool hasFinished() const { return m_core->hasFinished(); }

private:
    std::shared_ptr<ConnectionCore> m_core;
    std::thread m_thread;
};

template <typename T> QFuture<T> SftpConnection::run(std::function<Task<T>(ConnectionCore&)> body)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    m_core->post([promise, body = std::move(body)](ConnectionCore* core, const std::exception_ptr& ended) {
        if (core) {
            core->start(body(*core), promise);
            return;
        }
        promise->setException(ended);
        promise->finish();
    });
    return future;
}
