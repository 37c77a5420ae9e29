#pragma once

// The music tasks' pages offered to the task wizard: the audio-files page for
// the MP3/WMA disc (4) and the music disc (5), the audio-CD rip page (11).
void RegisterAudioPages();
