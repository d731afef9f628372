#pragma once
// FFmpeg and Rubber Band print their own diagnostics on standard error unless told otherwise, so a
// failing file would show up to dozens of library lines before the program's own one. Their output
// is routed here instead: dropped by default, or handed to a sink the program chooses.
#include <rubberband/RubberBandStretcher.h>

#include <memory>

namespace harmora::audio {

// Receives one whole library line, without its newline, prefixed with the library's name. Called on
// whichever thread the library logs from, the audio thread included: it must be thread-safe.
using LibraryLogSink = void (*)(const char* line);

// Sends both libraries' lines to `sink`, or drops them all when it is null. `detailed` also asks
// them for informational lines, not only warnings and errors. Call at start, before any file is
// opened or any stretcher is built; calling again replaces the sink.
void routeLibraryLogs(LibraryLogSink sink, bool detailed = false);

// The logger every stretcher is built with, so its lines follow the routing above. Forwards only
// constant C strings at the default debug level, which keeps it real-time safe while dropping.
std::shared_ptr<RubberBand::RubberBandStretcher::Logger> rubberBandLogger();

}  // namespace harmora::audio
