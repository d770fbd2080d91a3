#pragma once

#include <QString>
#include <functional>

// The toast Store shows: its text (empty: none), the title of its one
// button and what the button runs (none: no button), and the count of
// toasts shown, by which a toast's timer knows whether it is still the
// latest.
struct ToastMessage {
    QString text;
    QString action;
    std::function<void()> run;
    qint64 shown = 0;
};
