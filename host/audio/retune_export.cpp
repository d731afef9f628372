#include "retune_export.h"

#include "audio_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harmora::audio {
namespace {

using Status = RetuneExportResult::Status;

RetuneExportResult failed(std::string why) { return {Status::failed, std::move(why)}; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when `output` may be written, else why not. A link is never followed: writing through it
// would replace a file the user did not name.
RetuneExportResult outputProblem(const std::string& input, const std::string& output, bool replace) {
    struct stat in {
    }, out{};
    if (::lstat(output.c_str(), &out) != 0) {
        if (errno == ENOENT) return {};
        return failed("cannot use \"" + output + "\": " + std::strerror(errno));
    }
    if (S_ISLNK(out.st_mode)) return failed("\"" + output + "\" is a symbolic link; name the file itself");
    if (!S_ISREG(out.st_mode))
        return failed("\"" + output + "\" is not a regular file; name a new file or one to replace");
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return failed("\"" + output + "\" is the input file itself; name another output");
    if (!replace) return {Status::exists, "\"" + output + "\" already exists"};
    return {};
}

// Puts the whole file in place. Without `replace` a file that appeared meanwhile stays: the name
// is taken only if it is still free.
int moveIntoPlace(const std::string& temp, const std::string& output, bool replace) {
    if (replace) return ::rename(temp.c_str(), output.c_str());
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // a file system without the flag: a hard link is just as exclusive
    if (::link(temp.c_str(), output.c_str()) != 0) return -1;
    ::unlink(temp.c_str());
    return 0;
}

// The process's umask. Setting it to read it back would briefly change it for every other thread
// of the window, so the kernel's account is read first.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

RetuneExportResult retuneExport(const std::string& input, const std::string& output, double cents,
                                const RetuneExportOptions& options) {
    // Opening a FIFO would wait for a writer forever, and a device never ends: look before opening.
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && !S_ISREG(in.st_mode))
        return failed("\"" + input + "\" is not a regular file; name an audio file");
    if (RetuneExportResult problem = outputProblem(input, output, options.replace); !problem.ok()) return problem;
    // An unknown container is known before a minute of rendering.
    const std::string extension = AudioWriter::extensionOf(output);

    std::shared_ptr<AudioFile> file;
    try {
        file = AudioFile::open(input);
    } catch (const std::exception& e) {
        return failed(e.what());
    }

    // A fresh file beside the output, renamed over it once whole: a failed run leaves the output
    // as it was, and removing the temporary file can never remove anything else.
    std::string temp = folderOf(output) + "/.harmora-render-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return failed("cannot write \"" + output + "\": " + std::strerror(errno));
    ::close(fd);
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    try {
        AudioWriter writer(temp, extension, file->processingFormat(), input);
        std::string sinkError;
        const double length = double(std::max<int64_t>(1, file->length()));
        int64_t rendered = 0;
        renderFileOffline(
            file, cents,
            [&](const float* data, size_t n) {
                if (cancelled()) return false;
                try {
                    writer.write(data, n);
                } catch (const AudioError& e) {
                    sinkError = e.what();
                    return false;
                }
                rendered += int64_t(n);
                if (options.progress) options.progress(std::min(1.0, double(rendered) / length));
                return true;
            },
            options.render);
        if (!sinkError.empty()) throw AudioError(sinkError);
        if (cancelled()) {
            ::unlink(temp.c_str());
            return {Status::cancelled, {}};
        }
        writer.finish();
    } catch (const std::exception& e) {
        ::unlink(temp.c_str());
        // The writer names the temporary file; the user knows the output's name.
        std::string text = e.what();
        for (size_t at; (at = text.find(temp)) != std::string::npos;) text.replace(at, temp.size(), output);
        return failed(text);
    }
    // mkstemp made it private; give it the mode a new file (or the replaced one) would have.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(output.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = 0666 & ~currentUmask();
    }
    if (::chmod(temp.c_str(), mode) != 0 || moveIntoPlace(temp, output, options.replace) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (!options.replace && err == EEXIST) return {Status::exists, "\"" + output + "\" already exists"};
        return failed("cannot write \"" + output + "\": " + std::strerror(err));
    }
    return {};
}

}  // namespace harmora::audio
