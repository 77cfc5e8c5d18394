// Reads the built chordsiphonator.exe's resources as Windows and Explorer do: the one
// application manifest the loader applies, and the version Explorer shows.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace chordsiphonator {
namespace {

// Checks two kinds of resource in the built executable, each through a small reader class that the
// tests create for themselves. One reader maps the file without running it and looks manifests up
// by type and id; the other copies the version block into memory and queries it by path. Neither
// reports a failure by throwing: a null module, an empty block, a null pointer or an empty string
// stands for it, so the tests assert on those before using what depends on them. Both open the
// same absolute path, so no library search decides which file is read.
const std::wstring kTool = std::filesystem::absolute(CHORDSIPHONATOR_TOOL).wstring();

/// The tool's image, loaded as data only.
class ToolImage {
 public:
  // With these flags the loader neither runs the image's entry point nor resolves its imports; the
  // module serves resource lookups only. On failure it stays null.
  ToolImage()
      : module_(::LoadLibraryExW(kTool.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  // The destructor frees the module, so a copy would free it a second time.
  ToolImage(const ToolImage&) = delete;
  ToolImage& operator=(const ToolImage&) = delete;
  ~ToolImage() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  HMODULE module() const { return module_; }

  /// The ids of the image's manifests.
  std::vector<ULONG_PTR> manifestIds() const {
    std::vector<ULONG_PTR> ids;
    ::EnumResourceNamesW(
        module_, MAKEINTRESOURCEW(24),
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
          // The lambda captures nothing, as it must to convert to the plain function pointer the
          // call takes; the vector therefore travels through the LONG_PTR argument. A manifest
          // named by a string is recorded as 0, so it still counts and spoils a comparison with
          // {1}.
          reinterpret_cast<std::vector<ULONG_PTR>*>(found)->push_back(
              IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0);
          // TRUE keeps the enumeration going; FALSE would end it at the first manifest and hide a
          // second.
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
  }

  /// The text of the manifest the loader applies to a program (id 1); empty when there is none.
  std::string manifest() const {
    const HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr) return {};
    const HGLOBAL loaded = ::LoadResource(module_, found);
    const auto* text = static_cast<const char*>(::LockResource(loaded));
    // The resource carries no terminating null, so its length comes from SizeofResource. The
    // returned string is a copy and outlives the module.
    return text == nullptr ? std::string() : std::string(text, ::SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

/// The tool's version resource, as Explorer's Details tab reads it.
class VersionInfo {
 public:
  VersionInfo() {
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource or can't be read, which leaves the block
    // empty.
    block_.resize(::GetFileVersionInfoSizeW(kTool.c_str(), &ignored));
    if (!block_.empty() &&
        !::GetFileVersionInfoW(kTool.c_str(), 0, static_cast<DWORD>(block_.size()),
                               block_.data())) {
      // Emptied so that found() also answers false when the size was known but the read failed.
      block_.clear();
    }
  }

  bool found() const { return !block_.empty(); }

  /// The fixed part: numeric versions, file type.
  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT size = 0;
    // The pointer returned leads into block_, so it is valid only while this object lives.
    return found() && ::VerQueryValueW(block_.data(), L"\\", &value, &size) && size > 0
               ? static_cast<const VS_FIXEDFILEINFO*>(value)
               : nullptr;
  }

  /// The string `name` in U.S. English, Unicode, as UTF-8; empty when missing.
  std::string text(const wchar_t* name) const {
    // For L"FileVersion" the path is \StringFileInfo\040904B0\FileVersion.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT size = 0;
    if (!found() || !::VerQueryValueW(block_.data(), path.c_str(), &value, &size) || size == 0) {
      return {};
    }
    std::wstring wide(static_cast<const wchar_t*>(value));
    return std::filesystem::path(wide).string();
  }

 private:
  std::vector<unsigned char> block_;
};

TEST(WindowsResourcesTest, TheToolCarriesOneManifest) {
  const ToolImage image;
  ASSERT_NE(image.module(), nullptr);
  EXPECT_EQ(image.manifestIds(), std::vector<ULONG_PTR>{1})
      << "a second manifest (a linker's default) would make the loader's choice arbitrary";
}

TEST(WindowsResourcesTest, TheManifestAsksForNoElevationLongPathsAndWindows7To11) {
  // The temporary image is freed at the end of this statement; the text remains because manifest()
  // returns a copy.
  const std::string manifest = ToolImage().manifest();
  ASSERT_FALSE(manifest.empty());
  for (
      const char* wanted : {
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
          R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",  // Windows 7
          R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",  // Windows 8
          R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",  // Windows 8.1
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // Windows 10, 11
      }) {
    // The search is for exact text, so a different attribute order or spacing in the manifest
    // fails too.
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
}

TEST(WindowsResourcesTest, ExplorerShowsTheProductAndItsVersion) {
  const VersionInfo version;
  ASSERT_TRUE(version.found());
  const VS_FIXEDFILEINFO* fixed = version.fixed();
  ASSERT_NE(fixed, nullptr);
  // The major number fills the high 16 bits and the minor the low 16: version 1.2 would give
  // 0x00010002.
  constexpr DWORD kMajorMinor =
      (CHORDSIPHONATOR_VERSION_MAJOR << 16) | CHORDSIPHONATOR_VERSION_MINOR;
  EXPECT_EQ(fixed->dwFileVersionMS, kMajorMinor);
  EXPECT_EQ(fixed->dwProductVersionMS, kMajorMinor);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(version.text(L"FileVersion"), CHORDSIPHONATOR_VERSION);
  EXPECT_EQ(version.text(L"ProductVersion"), CHORDSIPHONATOR_VERSION);
  EXPECT_EQ(version.text(L"ProductName"), "Chordsiphonator");
  EXPECT_EQ(version.text(L"OriginalFilename"), "chordsiphonator.exe");
  EXPECT_EQ(version.text(L"LegalCopyright"),
            "Copyright (c) 2026 the Chordsiphonator developers. MIT License.");
  EXPECT_NE(version.text(L"FileDescription").find("music archive"), std::string::npos);
}

}  // namespace
}  // namespace chordsiphonator
