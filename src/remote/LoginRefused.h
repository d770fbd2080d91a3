#pragma once

#include "model/APIFailure.h"

// The login ended without success: the server refused every method tried,
// or the user left the rest unanswered. The same credentials will not do
// better on another attempt.
class LoginRefused : public APIFailure {
public:
    using APIFailure::APIFailure;
};
