#pragma once

// How an upload left the remote file.
enum class UploadResult {
    // Written whole: renamed over the old file once complete, made new, or
    // written in place where the server has no rename that replaces.
    written,
    // An old file was overwritten where it stands, as `sftp put` does: its
    // folder takes no new name, so no copy could be written beside it first.
    overwrittenInPlace,
};
