// Feeds arbitrary bytes to the known_hosts reader as a file's contents, for
// a host name taken from the input's first line, and to the host pattern
// matcher. Whatever comes in, the reader keeps only entries with a key of
// the type they claim, and a name without wildcards matches itself.
#include "remote/ssh/HostPattern.h"
#include "remote/ssh/KnownHostsFile.h"
#include "remote/ssh/SshKeyBlob.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray name = bytes.left(bytes.indexOf('\n')).left(64).toLower();

    const KnownHostsRead read = parseKnownHosts(bytes, name, QStringLiteral("fuzz"));
    for (const KnownHostsEntry& entry : read.entries)
        check(isUsableKey(entry.keyType, entry.keyBase64));

    matchPatternList(name, bytes.left(2048));
    if (!name.contains('*') && !name.contains('?'))
        check(matchPattern(name, name));
    return 0;
}
