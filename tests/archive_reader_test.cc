// The real archive reader on real files: both ways of reading give the whole archive, exactly
// as long as it was when opened, an archive that shrinks meanwhile is a read failure, and a
// change of its bytes is told from a change of its status alone.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_file.h"
#include "scratch_folder.h"

namespace chordsiphonator {
namespace platform {

// A read method as the cases' names and GoogleTest's messages show it.
void PrintTo(ReadMethod method, std::ostream* out) {
  *out << (method == ReadMethod::kPlainReads ? "PlainReads" : "MapWherePossible");
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::ReadMethod;

constexpr std::size_t kBlock = ArchiveReader::kBlockSize;

class ArchiveReaderTest : public testing::ScratchFolderTest,
                          public ::testing::WithParamInterface<ReadMethod> {
 protected:
  // Writes an archive of `size` bytes whose every block differs, and opens it.
  std::unique_ptr<ArchiveReader> open(std::size_t size) {
    content_.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      content_[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
    }
    write("music.res", content_);
    return platform::openArchive((folder_ / "music.res").string(), GetParam()).reader;
  }

  // Reads on until the end or a failure; returns how the archive ended.
  static Outcome drain(ArchiveReader& reader, std::string& bytes) {
    for (;;) {
      const Read read = reader.next();
      if (read.outcome != Outcome::kOk || read.bytes.empty()) return read.outcome;
      EXPECT_LE(read.bytes.size(), kBlock);
      bytes.append(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    }
  }

  std::string content_;
};

TEST_P(ArchiveReaderTest, DeliversTheWholeArchive) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock, 3 * kBlock + 123}) {
    const auto reader = open(size);
    ASSERT_NE(reader, nullptr);
    std::string bytes;
    EXPECT_EQ(drain(*reader, bytes), Outcome::kOk) << size;
    EXPECT_TRUE(bytes == content_) << size << " bytes: " << bytes.size() << " delivered";
    const Read again = reader->next();
    EXPECT_TRUE(again.bytes.empty() && again.outcome == Outcome::kOk) << "the end is final";
    EXPECT_EQ(reader->size(), size);
    EXPECT_EQ(reader->bytesLost(), 0u) << size;
  }
}

TEST_P(ArchiveReaderTest, ReadsNoBytesAddedAfterItOpened) {
  const auto reader = open(2 * kBlock + 5);
  std::ofstream(folder_ / "music.res", std::ios::binary | std::ios::app) << "RIFFmore";
  std::string bytes;
  EXPECT_EQ(drain(*reader, bytes), Outcome::kOk);
  EXPECT_TRUE(bytes == content_) << bytes.size() << " bytes delivered";
}

TEST_P(ArchiveReaderTest, AnArchiveCutBetweenReadsFailsAfterItsLastByte) {
  struct Cut {
    const char* what;
    std::size_t size;  // of the archive after the cut
  };
  const std::vector<Cut> cuts = {{"by 100 bytes at its end", 3 * kBlock - 100},
                                 {"inside the second block", kBlock + 4000},
                                 {"to nothing", 0}};
  for (const Cut& cut : cuts) {
    const auto reader = open(3 * kBlock);
    const Read first = reader->next();
    ASSERT_EQ(first.outcome, Outcome::kOk);
    std::string bytes(reinterpret_cast<const char*>(first.bytes.data()), first.bytes.size());
    fs::resize_file(folder_ / "music.res", cut.size);  // another program cuts the archive
    EXPECT_EQ(drain(*reader, bytes), Outcome::kCannotRead) << cut.what;
    // What arrived is the archive's own, up to the cut.
    const std::size_t intact = std::max(cut.size, first.bytes.size());
    EXPECT_LE(bytes.size(), intact) << cut.what;
    EXPECT_TRUE(content_.starts_with(bytes)) << cut.what;
    EXPECT_EQ(reader->next().outcome, Outcome::kCannotRead) << "the failure is final";
    EXPECT_EQ(reader->bytesLost(), 3 * kBlock - cut.size) << cut.what;
  }
}

TEST_P(ArchiveReaderTest, AnArchiveCutUnderABlockInUseFails) {
#ifdef CHORDSIPHONATOR_EMULATOR_LOSES_BUS_ERRORS
  if (GetParam() == ReadMethod::kMapWherePossible) {
    GTEST_SKIP() << "this emulator does not hand a mapped file's vanished pages to the program";
  }
#endif
  const auto reader = open(4 * kBlock);
  const Read block = reader->next();
  ASSERT_EQ(block.outcome, Outcome::kOk);
  fs::resize_file(folder_ / "music.res", 0);
  // Mapped pages of the block vanish with the file; touching them must not end the process.
  volatile std::uint8_t touched = block.bytes.back();
  (void)touched;
  EXPECT_EQ(reader->next().outcome, Outcome::kCannotRead);
  EXPECT_EQ(reader->bytesLost(), 4 * kBlock);
}

TEST_P(ArchiveReaderTest, TellsWhichFileItIs) {
  const auto reader = open(10);
  const auto again = platform::openArchive((folder_ / "music.res").string(), GetParam()).reader;
  write("other.res", "RIFF");
  const auto other = platform::openArchive((folder_ / "other.res").string(), GetParam()).reader;
  EXPECT_TRUE(reader->identity().known);
  EXPECT_EQ(reader->identity(), again->identity());
  EXPECT_NE(reader->identity(), other->identity());
}

INSTANTIATE_TEST_SUITE_P(Methods, ArchiveReaderTest,
                         ::testing::Values(ReadMethod::kMapWherePossible, ReadMethod::kPlainReads),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Appends `bytes` to `archive`, then puts its modification time back as it was, as a program
// that keeps a file's times does.
void appendKeepingTheTime(const fs::path& archive, std::string_view bytes) {
#ifdef _WIN32
  const HANDLE file = ::CreateFileW(archive.c_str(), FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{};
  DWORD count = 0;
  EXPECT_TRUE(::GetFileTime(file, nullptr, nullptr, &written));
  EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
#else
  const int fd = ::open(archive.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat before {};
  EXPECT_EQ(::fstat(fd, &before), 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  EXPECT_EQ(::futimens(fd, times), 0);
  ::close(fd);
#endif
}

// What another program does to the archive's file after it was opened, and whether the reader
// is to call that a change.
struct FileChange {
  const char* what;
  void (*change)(const fs::path& archive);
  bool isAChange;
  bool keepsTheTime;  // the modification time stays as it was
};

void PrintTo(const FileChange& c, std::ostream* out) { *out << c.what; }

class ArchiveFileChangeTest : public testing::ScratchFolderTest,
                              public ::testing::WithParamInterface<FileChange> {};

TEST_P(ArchiveFileChangeTest, IsAChangeOnlyWhereItsBytesChanged) {
  write("music.res", "..RIFFoneRIFFtwo");
  const fs::path archive = folder_ / "music.res";
  const auto reader = platform::openArchive(archive.string()).reader;
  ASSERT_NE(reader, nullptr);
  const auto modified = fs::last_write_time(archive);
  GetParam().change(archive);
  if (GetParam().keepsTheTime) {
    EXPECT_EQ(fs::last_write_time(archive), modified) << "the modification time moved";
  }
  EXPECT_EQ(reader->changed(), GetParam().isAChange);
  std::error_code ignored;
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveFileChangeTest,
    ::testing::Values(
        FileChange{"none", [](const fs::path&) {}, false, true},
        FileChange{"given_a_new_mode",
                   [](const fs::path& archive) { fs::permissions(archive, fs::perms::owner_read); },
                   false, true},
        FileChange{"appended_to",
                   [](const fs::path& archive) {
                     std::ofstream(archive, std::ios::binary | std::ios::app) << "RIFFmore";
                   },
                   true, false},
        // Fails where a change is told by the modification time alone, without the size.
        FileChange{"appended_to_with_its_time_put_back",
                   [](const fs::path& archive) { appendKeepingTheTime(archive, "RIFFmore"); }, true,
                   true}),
    [](const auto& info) { return std::string(info.param.what); });

class ArchiveReaderFaultTest : public testing::ScratchFolderTest {};

TEST_F(ArchiveReaderFaultTest, AFaultOutsideTheArchiveStillEndsTheProcess) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads the archive without mapping it: there is no fault to guard";
#else
  write("music.res", std::string(kBlock, 'a'));
  write("other", std::string(kBlock, 'b'));
  const auto reader = platform::openArchive((folder_ / "music.res").string()).reader;
  if (!reader->keepsBlocks()) GTEST_SKIP() << "this system does not map the archive";
  const auto touchVanishedPage = [this] {
    const int fd = ::open((folder_ / "other").c_str(), O_RDONLY);
    const auto* other =
        static_cast<const volatile char*>(::mmap(nullptr, kBlock, PROT_READ, MAP_PRIVATE, fd, 0));
    fs::resize_file(folder_ / "other", 0);
    return other[kBlock - 1];
  };
  EXPECT_DEATH(touchVanishedPage(), "");
  EXPECT_EQ(reader->next().outcome, Outcome::kOk) << "the archive itself is still whole";
#endif
}

class ArchiveNameTest : public testing::ScratchFolderTest {};

// Messages name the archive as the folder has it, whatever the letter case it was asked for in.
TEST_F(ArchiveNameTest, IsTheNameTheFolderGivesIt) {
  write("Music.RES", "RIFF");
  const fs::path previous = fs::current_path();
  fs::current_path(folder_);
  const OpenedArchive opened = platform::openArchive("music.res");
  fs::current_path(previous);
  ASSERT_NE(opened.reader, nullptr);
  EXPECT_EQ(opened.reader->name(), "Music.RES");
}

TEST(ArchiveReaderOpenTest, AFolderIsNoArchive) {
  const OpenedArchive opened = platform::openArchive(fs::temp_directory_path().string());
  EXPECT_EQ(opened.reader, nullptr);
  EXPECT_EQ(opened.failure, Outcome::kNoArchive);
  EXPECT_NE(opened.failure.systemError(), 0) << "a folder has the system's own reason";
}

}  // namespace
}  // namespace chordsiphonator
