#pragma once
// Every run starts at 440 Hz: the stored choice is reset at start-up unless it is already 440 and
// the marker of a previous start is there.
namespace harmora::app {

void applyTuningStartupRule();

}  // namespace harmora::app
