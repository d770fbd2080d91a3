#include "remote/ssh/SshChannel.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

SshChannel::SshChannel() = default;

// The transport frees the libssh object first (close()).
SshChannel::~SshChannel() = default;

bool SshChannel::create(ssh_session_struct* session)
{
    m_channel = ssh_channel_new(session);
    m_closed = false;
    return m_channel != nullptr;
}

void SshChannel::watch()
{
    m_callbacks = std::make_unique<ssh_channel_callbacks_struct>();
    *m_callbacks = {};
    m_callbacks->size = sizeof(ssh_channel_callbacks_struct);
    m_callbacks->userdata = this;
    m_callbacks->channel_data_function = &SshChannel::onData;
    m_callbacks->channel_close_function = &SshChannel::onChannelClosed;
    ssh_set_channel_callbacks(m_channel, m_callbacks.get());
}

int SshChannel::onData(ssh_session_struct*, ssh_channel_struct*, void* data, uint32_t len, int isStderr,
                       void* self)
{
    if (isStderr) {
        static_cast<SshChannel*>(self)->m_windowLeft -= len;
        return int(len);
    }
    auto* channel = static_cast<SshChannel*>(self);
    channel->m_windowLeft -= len;
    return int(channel->m_receiver(QByteArrayView(static_cast<const char*>(data), qsizetype(len))));
}

void SshChannel::onChannelClosed(ssh_session_struct*, ssh_channel_struct*, void* self)
{
    static_cast<SshChannel*>(self)->m_closed = true;
}

void SshChannel::close(ssh_session_struct* session)
{
    if (!m_channel)
        return;
    // libssh keeps a channel it was told to free until the server closes
    // it too: our callbacks must not be reached after this.
    if (m_callbacks)
        ssh_remove_channel_callbacks(m_channel, m_callbacks.get());
    if (session && ssh_is_connected(session) && !ssh_channel_is_closed(m_channel))
        ssh_channel_close(m_channel);
    ssh_channel_free(m_channel);
    m_channel = nullptr;
    m_callbacks.reset();
    m_closed = true;
}

bool SshChannel::isOpen() const
{
    return m_channel && !m_closed && !ssh_channel_is_closed(m_channel) && !ssh_channel_is_eof(m_channel);
}

quint32 SshChannel::window() const
{
    return m_writeHeld || !m_channel ? 0 : ssh_channel_window_size(m_channel);
}

qsizetype SshChannel::write(QByteArrayView bytes)
{
    // Without blocking, libssh takes nothing while a key exchange runs and
    // says so by a short count, not by an error.
    if (!m_channel)
        return -1;
    const int written = ssh_channel_write(m_channel, bytes.data(), uint32_t(bytes.size()));
    if (written < 0)
        return -1;
    m_writeHeld = written < bytes.size();
    return written;
}

bool SshChannel::windowLow() const
{
    return m_channel && m_callbacks && !m_closed && m_windowLeft < receiveWindow / 2 &&
           ssh_channel_is_open(m_channel);
}

void SshChannel::widenWindow(char* scratch)
{
    ssh_channel_read_timeout(m_channel, scratch, uint32_t(receiveWindow), 1, 0);
    m_windowLeft = receiveWindow;
}
