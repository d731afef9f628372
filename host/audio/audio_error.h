#pragma once
#include <stdexcept>
#include <string>

namespace harmora::audio {

// A failure of the audio layer; what() is the description shown to the user or console.
struct AudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace harmora::audio
