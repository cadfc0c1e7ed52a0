// The SoundFont of the voices when none is named, and the one message for
// one that cannot be read. Program side: the voice module (gm_voice_module.h)
// only reads the file it is given.
#pragma once

#include <optional>
#include <string>

namespace orbit {

// Where Debian keeps its SoundFonts: .sf2 files in sf2/, .sf3 files in sf3/.
inline constexpr char kSoundsFolder[] = "/usr/share/sounds";

// The first regular file (a symlink to one counts) of, in sounds_folder:
// Debian's configured default General MIDI SoundFont, sf2/default-GM.sf2 or
// sf3/default-GM.sf3 (the alternatives system points them at the preferred
// one installed), then sf2/TimGM6mb.sf2 and sf2/FluidR3_GM.sf2 themselves.
// When there is none, sf2/default-GM.sf2 all the same, so that the error
// names where one belongs.
std::string DefaultSoundfontPath(const std::string& sounds_folder = kSoundsFolder);

// The file that the SoundFont at path is, its symlinks followed (the
// alternatives' default-GM.sf2 to the SoundFont it stands for now); path
// itself when it leads to no file.
std::string SoundfontFile(const std::string& path);

// Why the SoundFont at path cannot be read, or nullopt when it can:
// "cannot read the SoundFont "P": No such file or directory", and for the
// default one (not named_by_user) what to install or give instead. The one
// wording for --voice and --voices.
std::optional<std::string> SoundfontProblem(const std::string& path, bool named_by_user);

}  // namespace orbit
