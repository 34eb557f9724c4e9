// The DLL's version resource as Windows tools read it (GetFileVersionInfo),
// against the version macros of the header the DLL was built from.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ReportLibrary.h"

namespace {

std::wstring ExpectedVersionText() {
    return std::to_wstring(QORRL_VERSION_MAJOR) + L"." + std::to_wstring(QORRL_VERSION_MINOR) + L"." +
           std::to_wstring(QORRL_VERSION_PATCH);
}

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        HMODULE library = LoadLibraryA(QOR_REPORT_LIBRARY_PATH);
        ASSERT_NE(library, nullptr) << QOR_REPORT_LIBRARY_PATH;
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(library, path, MAX_PATH);
        FreeLibrary(library);
        ASSERT_GT(length, 0u);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block_.data()));
    }

    std::wstring StringValue(const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), key.c_str(), &value, &length) || value == nullptr) return L"<missing>";
        return static_cast<const wchar_t*>(value);
    }

    std::vector<unsigned char> block_;
};

TEST_F(VersionResource, FixedPartCarriesTheHeadersVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(QORRL_VERSION_MINOR, QORRL_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, QORRL_VERSION_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, TextsNameTheLibraryAndItsVersion) {
    EXPECT_EQ(StringValue(L"FileVersion"), ExpectedVersionText());
    EXPECT_EQ(StringValue(L"ProductVersion"), ExpectedVersionText());
    EXPECT_EQ(StringValue(L"OriginalFilename"), L"ReportLibrary.dll");
    EXPECT_EQ(StringValue(L"FileDescription"), L"Qor reporting library");
}

}  // namespace
