// Placeholder until the player lands.
#include "console/music_player.h"

namespace orbit {
MusicPlayer::MusicPlayer(ToneOutput& output) : output_(output) {}
void MusicPlayer::PlayMusic(std::string_view) {}
std::string MusicVariableRef(const int16_t&);
std::string MusicPlayer::MusicVariableRef(const int16_t&) { return std::string("\x02\0\0", 3); }
uint32_t MusicPlayer::NoteFrequency(int) { return 0; }
}  // namespace orbit
