// File names as the person who ran the program can use them again from any
// folder: made absolute against the folder the program was started in.
#pragma once

#include <string>

namespace orbit {

// path as an absolute name without its "." parts, against the working
// folder. A ".." stays: under a symlink it does not undo the part before it,
// and a symlink stays a symlink. Relative when the working folder is gone.
std::string AbsoluteName(const std::string& path);

// How a command names the program that runs now (argv[0]), for a command
// pasted in any folder: a name with a "/" made absolute, a bare name (found on
// the PATH) as it is.
std::string ProgramNameFromAnywhere(const std::string& argv0);

}  // namespace orbit
