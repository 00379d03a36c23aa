#pragma once

#include <string>

// The tone through the sound card (the sound backend's path) on an ALSA
// device, as the sound server's monitor of its default sink records it:
// latency from softToneWrite to the new note, the spread of note lengths as
// the sink's clock counts them, and gaps, over a scale played note by note.
// Where the build has no sound, or nothing can be played or recorded, one
// row says so.
void printSoundRows(const std::string& device, double seconds);
