#pragma once

#include <QString>
#include <functional>

// Told, on the connecting thread, each line worth keeping about how a
// connection was made: the host-key verdict and the login method used, for
// the connection and any jump host, then its SFTP channels and TCP
// congestion control. Never a secret; must not block.
using ConnectionNotes = std::function<void(const QString& line)>;
