#pragma once
// A retuned copy of a whole audio file: the player's graph rendered offline into the container the
// output's extension names, with the input's tags and cover. The one path harmora-render and the
// window's export share, so both write the same file and refuse the same outputs.
#include "offline_render.h"

#include <atomic>
#include <functional>
#include <string>

namespace harmora::audio {

struct RetuneExportResult {
    enum class Status { done, failed, cancelled, exists };
    Status status = Status::done;
    // One line naming the file, for failed and exists; empty otherwise.
    std::string error;
    bool ok() const { return status == Status::done; }
};

struct RetuneExportOptions {
    // Receives frames rendered / frames of the input, 0..1, on the calling thread.
    std::function<void(double fraction)> progress;
    // Checked between blocks; once set the export stops and nothing is left behind.
    const std::atomic<bool>* cancel = nullptr;
    // False: an existing output is never replaced (status exists), not even one that appears
    // while rendering.
    bool replace = true;
    RenderSettings render;
};

// Writes `output` from `input` shifted by `cents`. Refuses an input that is not a regular file, and
// an output that is the input, a symbolic link or not a regular file. The new file is made beside
// the output and renamed over it once whole, so a failed or cancelled run leaves the output as it
// was; it gets the mode of the file it replaces, else that of a new file. Blocks for the whole
// render: call it off the UI thread. Never throws.
RetuneExportResult retuneExport(const std::string& input, const std::string& output, double cents,
                                const RetuneExportOptions& options = {});

}  // namespace harmora::audio
