// Importing a custom sound from real files made with sox: which names and
// sizes pass, that nothing is copied before the file decoded, and that one
// custom file remains whatever was there before.
#include "desktop/timer/sound_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "core/base/testing/temp_dir.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// A short tone written by sox in the format the name's extension says.
void make_tone(const fs::path& file, const char* length = "0.2") {
  // The file is stereo, so a successful import also goes through the mix-down to mono. sox's own
  // messages are dropped; a failure shows as the command in the assertion.
  const std::string command = std::string("sox -q -n -r 22050 -c 2 '") + file.string() + "' synth " + length +
                              " sine 440 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A file of exactly `size` bytes that is no audio.
void make_bytes(const fs::path& file, std::uintmax_t size) {
  // Seeking to size - 1 and writing one byte gives the exact length without writing the rest: for
  // 100, the byte lands at offset 99. The size must be at least 1, or the seek would go before the
  // start.
  std::ofstream out(file, std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size) - 1);
  out.put('x');
}

// Hidden names are listed too, so a leftover ".custom-import-…" copy would break the exact
// comparisons below.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(SoundImportTest, TheExtensionDecidesTheType) {
  // "a.b.Flac" shows that the last dot counts, and "x." that an empty extension matches nothing.
  // None of these files needs to exist, as only the name is looked at.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/m/Song.MP3", "mp3"}, {"/m/a.b.Flac", "flac"}, {"/m/x.m4a", "m4a"},     {"/m/x.AAC", "aac"},
      {"/m/x.ogg", "ogg"},    {"/m/x.wav", "wav"},     {"/m/noext", std::nullopt}, {"/m/.mp3", std::nullopt},
      {"/m/x.mp4", std::nullopt}, {"/m/..", std::nullopt}, {"/m/x.", std::nullopt}, {"/m/x.mp3\xff", std::nullopt},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(sound_extension(path), extension) << path;
}

TEST(SoundImportTest, RefusalsComeInTheOrderOfTheChecks) {
  core::testing::TempDir dir;
  const fs::path sounds = dir.path() / "sounds";
  make_bytes(dir.path() / "big.wav", kLargestSoundFile + 1);
  make_bytes(dir.path() / "x.wav", 100);
  make_tone(dir.path() / "ok.wav");
  make_bytes(dir.path() / "sounds-file", 1);

  struct Case {
    fs::path file;
    fs::path sounds;
    std::string message;
  };
  // Each file would also fail a later check or passes all the earlier ones, which fixes the order.
  // song.mp4 doesn't exist, yet its type is what is refused; big.wav is no audio, yet its size is
  // reported first. In the last case the parent of the folder is a regular file, so creating the
  // folder fails.
  const Case cases[] = {
      {dir.path() / "song.mp4", sounds, "Pick an MP3, WAV, OGG, FLAC or M4A file"},
      {dir.path() / "missing.mp3", sounds, "Can't read that file: No such file or directory"},
      {dir.path() / "big.wav", sounds, "That file is too large (10 MB max)"},
      {dir.path() / "x.wav", sounds, "Couldn't play that file. Try an MP3 or WAV"},
      {dir.path() / "ok.wav", fs::path(), "Sounds aren't ready yet"},
      {dir.path() / "ok.wav", dir.path() / "sounds-file" / "sounds", "Can't save the sound: Not a directory"},
  };
  for (const Case& c : cases) {
    auto imported = import_sound_file(c.file, c.sounds);
    ASSERT_FALSE(imported) << c.file;
    EXPECT_EQ(imported.error(), c.message) << c.file;
  }
  // The refusals for this folder all came before it would have been created.
  EXPECT_FALSE(fs::exists(sounds));
}

TEST(SoundImportTest, AFileOfExactlyTheLimitPassesTheSizeCheck) {
  core::testing::TempDir dir;
  make_bytes(dir.path() / "edge.wav", kLargestSoundFile);
  auto imported = import_sound_file(dir.path() / "edge.wav", dir.path() / "sounds");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "Couldn't play that file. Try an MP3 or WAV");  // past the size, at the decode
}

TEST(SoundImportTest, OneCustomFileRemainsUnderTheLowerCasedExtension) {
  core::testing::TempDir dir;
  const fs::path sounds = dir.path() / "sounds";
  make_tone(dir.path() / "Song.MP3");
  make_tone(dir.path() / "a.wav");

  auto first = import_sound_file(dir.path() / "Song.MP3", sounds);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "Song.MP3");
  EXPECT_FALSE(first->sound.samples.empty());
  // The exact set shows that the temporary copy was renamed, not left beside the result.
  EXPECT_EQ(names_in(sounds), (std::set<std::string>{"custom.mp3"}));
  // Equal sizes fit a plain copy: the picked file is stored as it is, not the decoded samples.
  EXPECT_EQ(fs::file_size(sounds / "custom.mp3"), fs::file_size(dir.path() / "Song.MP3"));

  std::ofstream(sounds / "custom.ogg") << "left over";  // any other custom file goes too
  auto second = import_sound_file(dir.path() / "a.wav", sounds);
  ASSERT_TRUE(second) << second.error();
  // The rename alone would replace only a custom.wav, so it is the sweep that took custom.mp3 and
  // custom.ogg away.
  EXPECT_EQ(names_in(sounds), (std::set<std::string>{"custom.wav"}));

  // A refused file leaves the current sound alone.
  make_bytes(dir.path() / "noise.ogg", 10);
  // Ten bytes pass the type and size checks and fail at the decode, which runs before the folder
  // is touched.
  ASSERT_FALSE(import_sound_file(dir.path() / "noise.ogg", sounds));
  EXPECT_EQ(names_in(sounds), (std::set<std::string>{"custom.wav"}));
}

}  // namespace
}  // namespace tobri::desktop
