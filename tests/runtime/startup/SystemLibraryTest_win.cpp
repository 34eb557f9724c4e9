// System libraries come from the system directory only, whatever lies in
// the current directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/startup/LoadedModule.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

std::string ModuleDirectory(const void* module) {
    WideString directory;
    EXPECT_EQ(0, GetModuleDirectory(module, directory));
    return Lower(AsciiNarrow(directory));
}

// A folder holding files named like system libraries that are no libraries,
// made the current directory while the test runs.
class PlantedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"qor-planted-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        for (const wchar_t* name : {L"\\kernel32.dll", L"\\version.dll"}) {
            HANDLE file = CreateFileW((folder_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, "MZ planted", 10, &written, nullptr);
            CloseHandle(file);
        }
        GetCurrentDirectoryW(MAX_PATH, previous_);
        ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        DeleteFileW((folder_ + L"\\kernel32.dll").c_str());
        DeleteFileW((folder_ + L"\\version.dll").c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring folder_;
    wchar_t previous_[MAX_PATH] = {};
};

TEST_F(PlantedLibraryTest, SystemLibrariesLoadFromTheSystemDirectory) {
    const std::string system = ModuleDirectory(NtdllEntries().module);
    for (const WideChar* name : {u"kernel32.dll", u"version.dll"}) {
        LoadedModule module;
        ASSERT_EQ(0, LoadSystemModule(module, name));
        EXPECT_EQ(system, ModuleDirectory(module.handle.load()));
    }
}

TEST_F(PlantedLibraryTest, SearchPathLeavesOutTheCurrentDirectory) {
    WideString path;
    ASSERT_EQ(0, BuildDllSearchPath(u"version.dll", path));
    const std::string entries = ";" + Lower(AsciiNarrow(path)) + ";";
    const std::string current = Lower(std::string(folder_.begin(), folder_.end()));
    EXPECT_EQ(std::string::npos, entries.find(";" + current + ";")) << entries;
    EXPECT_NE(std::string::npos, entries.find(";" + ModuleDirectory(NtdllEntries().module) + ";")) << entries;
    ASSERT_EQ(0, BuildDllSearchPath(u"C:\\p\\x.dll", path));
    EXPECT_EQ("C:\\p;", AsciiNarrow(path).substr(0, 5));
}

}  // namespace
}  // namespace qor
