#pragma once

#include "model/APIFailure.h"

// The server refused every login method tried: the same credentials will
// not do better on another attempt.
class LoginRefused : public APIFailure {
public:
    using APIFailure::APIFailure;
};
