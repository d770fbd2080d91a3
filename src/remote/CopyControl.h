#pragma once

#include "remote/ResumeRecord.h"
#include "remote/TransferCancel.h"
#include "remote/TransferProgress.h"

#include <memory>
#include <utility>

// What the owner of one copy hands SFTPSession's download or upload, made
// where the copy's row starts: where its progress goes, what stops it, and
// the record its attempts go on from. Copies of it share the cancel and the
// record, so the owner keeps one to cancel the copy and to read where it
// stopped.
struct CopyControl {
    CopyControl() = default;
    // A copy that reports to progress and goes on from resume; either may be empty.
    CopyControl(TransferProgress progress, std::shared_ptr<ResumeRecord> resume = {})
        : progress(std::move(progress)), resume(std::move(resume))
    {
    }

    // Told (bytes done, bytes total) from the copy's threads; may be empty.
    TransferProgress progress;
    // Stops the copy from any thread (see remote/TransferCancel.h); never null.
    std::shared_ptr<TransferCancel> cancel = std::make_shared<TransferCancel>();
    // Where an earlier attempt left its partial file: the copy goes on from
    // there and leaves saying where it stopped (see remote/ResumeRecord.h).
    // Null: the copy begins at byte 0 and keeps no partial file.
    std::shared_ptr<ResumeRecord> resume;

    // What the record holds; nothing without one.
    ResumePoint kept() const { return resume ? resume->get() : ResumePoint{}; }
    // Sets the record, where there is one.
    void record(ResumePoint point) const
    {
        if (resume)
            resume->set(std::move(point));
    }
};
