/*
 * Passes the log output of FFmpeg and Rubber Band to one process-wide sink held in an atomic
 * pointer. routeLibraryLogs() sets the sink and both libraries' verbosity; FFmpeg then calls
 * ffmpegLog(), while stretchers log through the shared RoutedLogger. Both read the pointer on each
 * message, so a replaced sink also takes effect for stretchers already built.
 */
#include "lib_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace harmora::audio {
namespace {

std::atomic<LibraryLogSink> g_sink{nullptr};

void ffmpegLog(void* avcl, int level, const char* fmt, va_list vl) {
    const LibraryLogSink sink = g_sink.load(std::memory_order_relaxed);
    // FFmpeg leaves level filtering to the callback once a custom one is installed.
    if (!sink || level > av_log_get_level()) return;
    // FFmpeg may build one line from several calls; a line is passed on once it is whole.
    thread_local int printPrefix = 1;
    // Kept per thread, so fragments logged by different threads cannot mix within a line.
    thread_local std::string pending;
    char part[1024];
    av_log_format_line2(avcl, level, fmt, vl, part, sizeof part, &printPrefix);
    pending += part;
    // Passes on each finished line and keeps the rest: "a\nb" sends "a" and leaves "b" pending.
    // Empty lines are skipped.
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        if (nl == 0) continue;
        sink(("ffmpeg: " + pending.substr(0, nl)).c_str());
    }
}

class RoutedLogger final : public RubberBand::RubberBandStretcher::Logger {
public:
    void log(const char* text) override {
        // Loads the pointer once, so the sink tested is the sink called even if another thread
        // replaces it meanwhile.
        if (const LibraryLogSink sink = g_sink.load(std::memory_order_relaxed)) forward(sink, text, "");
    }
    void log(const char* text, double a) override {
        const LibraryLogSink sink = g_sink.load(std::memory_order_relaxed);
        if (!sink) return;
        char values[64];
        std::snprintf(values, sizeof values, ": %g", a);
        forward(sink, text, values);
    }
    void log(const char* text, double a, double b) override {
        const LibraryLogSink sink = g_sink.load(std::memory_order_relaxed);
        if (!sink) return;
        char values[96];
        std::snprintf(values, sizeof values, ": %g, %g", a, b);
        forward(sink, text, values);
    }

private:
    static void forward(LibraryLogSink sink, const char* text, const char* values) {
        char line[512];
        std::snprintf(line, sizeof line, "rubberband: %s%s", text, values);
        sink(line);
    }
};

}  // namespace

void routeLibraryLogs(LibraryLogSink sink, bool detailed) {
    g_sink.store(sink);
    av_log_set_level(detailed ? AV_LOG_INFO : AV_LOG_WARNING);
    av_log_set_callback(&ffmpegLog);
    RubberBand::RubberBandStretcher::setDefaultDebugLevel(detailed ? 1 : 0);
}

std::shared_ptr<RubberBand::RubberBandStretcher::Logger> rubberBandLogger() {
    static const auto logger = std::make_shared<RoutedLogger>();
    return logger;
}

}  // namespace harmora::audio
