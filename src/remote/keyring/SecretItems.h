#pragma once

#include <optional>
#include <string>

// The keyring items that hold Pelinor's passwords, one per account (a site
// id), reached through libsecret. Plain C++ on purpose: glib's headers clash
// with Qt's, so no Qt header may meet libsecret in one source file. All text
// is UTF-8.
namespace SecretItems {

// Adds an item for the account to the default collection, replacing one
// with the same attributes. Returns the library's reason when it fails.
std::optional<std::string> store(const std::string& account, const std::string& secret);
// The account's secret; nullopt when there is none, it cannot be read, or it
// is not valid UTF-8.
std::optional<std::string> lookup(const std::string& account);
// Removes every item of the account; failures are ignored.
void clear(const std::string& account);

} // namespace SecretItems
