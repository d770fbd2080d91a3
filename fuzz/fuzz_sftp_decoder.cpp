// Feeds arbitrary bytes to the SFTP decoders: as a stream of replies (the
// way the client reads its channel) and to each decoder on its own. Any
// input must end in a decoded reply or a ProtocolError, never in a read out
// of bounds or an allocation the input does not pay for.
#include "remote/sftp/SftpDecoder.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void decodeStream(QByteArrayView stream)
{
    while (true) {
        const qsizetype size = sftp::completePacketSize(stream);
        if (size == 0)
            return;
        check(size >= 9 && size <= qsizetype(sftp::maxIncomingPacket) + 4 && size <= stream.size());
        const sftp::Reply reply = sftp::decodeReply(stream.sliced(4, size - 4));
        if (const auto* names = std::get_if<sftp::NameReply>(&reply.body))
            check(qsizetype(names->entries.size()) * 12 <= size);
        if (const auto* data = std::get_if<sftp::DataReply>(&reply.body))
            check(data->data.size() <= size);
        stream = stream.sliced(size);
    }
}

template <typename Decode> void tryDecode(Decode decode)
{
    try {
        decode();
    } catch (const sftp::ProtocolError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    tryDecode([&] { decodeStream(bytes); });
    tryDecode([&] { sftp::decodeVersion(bytes); });
    tryDecode([&] { sftp::decodeLimits(bytes); });
    tryDecode([&] { sftp::decodeAttrs(bytes); });
    return 0;
}
