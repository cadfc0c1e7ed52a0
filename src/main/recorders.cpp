// Placeholder until the recorders land.
#include "main/recorders.h"

namespace orbit {
struct WavRecorder::Impl {};
WavRecorder::WavRecorder(std::string) {}
WavRecorder::~WavRecorder() = default;
void WavRecorder::OnTone(const Tone&, uint64_t) {}
void WavRecorder::Finish() {}
NoteLogWriter::NoteLogWriter(std::string path) : path_(std::move(path)) {}
NoteLogWriter::~NoteLogWriter() = default;
void NoteLogWriter::OnNote(const NoteEvent&) {}
void NoteLogWriter::Finish() {}
}  // namespace orbit
