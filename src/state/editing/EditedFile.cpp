/*
 * Decides when a reported save of an open file is to be checked: opened ends the download phase,
 * beginCheck claims a check and endCheck settles it, so two checks of one file do not overlap.
 */
#include "state/editing/EditedFile.h"

#include <utility>

EditedFile::EditedFile(QString remotePath, RemoteItem remote)
    : remotePath(std::move(remotePath)), remote(std::move(remote))
{
}

void EditedFile::opened(const LocalContent& content)
{
    synced = content;
    m_phase = EditPhase::synced;
}

bool EditedFile::beginCheck(const std::optional<LocalStamp>& now)
{
    switch (m_phase) {
    case EditPhase::downloading:
        return false;
    case EditPhase::checking:
    case EditPhase::checkingAgain:
        m_phase = EditPhase::checkingAgain;
        return false;
    case EditPhase::synced:
    case EditPhase::unsaved:
        break;
    }
    if (!now || *now == synced.stamp || (m_phase == EditPhase::unsaved && *now == m_checked))
        return false;
    m_checked = *now;
    m_phase = EditPhase::checking;
    return true;
}

bool EditedFile::endCheck(bool onServer)
{
    // Read first, since the next line overwrites the phase that holds it.
    const bool again = m_phase == EditPhase::checkingAgain;
    m_phase = onServer ? EditPhase::synced : EditPhase::unsaved;
    return again;
}
