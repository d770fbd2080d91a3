#pragma once

#include <QString>

// How many channels each server allowed, where it allowed fewer than Pelinor
// asks for and ended the connection over the one more: learned while
// connecting, kept for the program's run, so that the server costs a second
// connect only the first time. A server is its address together with its
// host key: another server that later answers at the address is not taken
// for it. Any thread.

// The channels to ask server for: wanted, or fewer where it allowed fewer.
int allowedChannels(const QString& server, int wanted);
// server granted this many channels and ended the connection at the next.
void learnChannelLimit(const QString& server, int granted);
