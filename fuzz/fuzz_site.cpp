// Feeds arbitrary text to Site::fromJson (as a stored site) and to
// normalize (as what a user typed into the host field). Whatever comes in,
// a site read back from its stored form is the same site, and a normalised
// one has a usable port.
#include "model/Site.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkSite(Site site)
{
    check(Site::fromJson(site.toJson()) == site);
    site.normalize();
    check(site.port >= 1);
    check(Site::fromJson(site.toJson()) == site);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        if (const std::optional<Site> stored = Site::fromJson(document.object()))
            checkSite(*stored);
    }
    Site typed;
    typed.host = QString::fromUtf8(bytes);
    checkSite(typed);
    return 0;
}
