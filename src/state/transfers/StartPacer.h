#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

// Paces starts: runs them a few milliseconds' worth per turn of the event loop,
// so thousands of files chosen at once never hold the main thread: each
// start (a new job, its session call) costs tens of microseconds.
class StartPacer final : public QObject {
public:
    explicit StartPacer(QObject* parent = nullptr);

    void add(std::function<void()> start);

private:
    void runSome();

    std::deque<std::function<void()>> m_pending;
    QTimer m_next;
};
