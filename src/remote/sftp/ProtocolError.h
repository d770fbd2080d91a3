#pragma once

#include "model/APIFailure.h"

#include <QString>

namespace sftp {

// A reply that breaks the protocol. The connection cannot go on after it.
class ProtocolError : public APIFailure {
public:
    explicit ProtocolError(const QString& detail);
    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

} // namespace sftp
