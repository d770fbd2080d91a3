#pragma once

#include "model/APIFailure.h"

// A local file that could not be opened, read or written.
class LocalFileError : public APIFailure {
public:
    LocalFileError(const QString& action, const QString& path, const QString& systemText);
};
