// A fresh directory per test and plain file access for checking the bytes
// the store writes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/strings/WideString.h"
#include "state/StateStore.h"

namespace qor::test {

namespace fs = std::filesystem;

inline WideString WidePath(const fs::path& path) {
    const std::u16string text = path.u16string();
    return WideString(reinterpret_cast<const WideChar*>(text.c_str()), text.size());
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<unsigned> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("qor-state-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        fs::create_directories(dir_);
        file_ = dir_ / "state.xml";
        path_ = WidePath(file_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // What initialisation does with a missing file: a new state, loaded and
    // saved at once. The schedule is set to "never" to keep texts fixed.
    void StartNewState(StateStore& store) {
        ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
        store.SetNextConnection(kNever);
        ASSERT_EQ(store.SaveStateFile(), 0);
    }

    fs::path dir_;
    fs::path file_;
    WideString path_;
};

// The expected file text: the declaration, ROOT, the given lines (without
// their four blanks and CR LF), /ROOT.
inline std::string StateText(std::initializer_list<std::string> lines) {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n";
    for (const auto& line : lines) text += "    " + line + "\r\n";
    return text + "</ROOT>\r\n";
}

}  // namespace qor::test
