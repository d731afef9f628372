#pragma once
// The audio tag reader: the seven values the library takes from a file. The host registers the
// TagLib reader under kAudioTagReaderService; tests register fakes there.
#include "audio_tags.h"
#include "plugin_registry.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace harmora {

inline const QString kAudioTagReaderService = QStringLiteral("audio_tag_reader");

class TagReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioTagReader {
public:
    virtual ~AudioTagReader() = default;
    // Blocks while the file is read; safe to call from several threads at once. Throws TagReadError
    // when the file is not audio that can be read.
    virtual AudioTags read(const QString& path) const = 0;
};

// TagLib for the formats it knows; libavformat for the rest (raw ADTS AAC) and for files TagLib
// cannot parse, before the read counts as failed.
std::shared_ptr<AudioTagReader> makeTagLibReader();

// The reader registered in `registry`, or the TagLib one when there is none.
std::shared_ptr<AudioTagReader> audioTagReader(const PluginRegistry* registry);

}  // namespace harmora
