// Windows only: the access type and proxy of the root handle, read back from
// WinINet. The system proxy is set in this user's registry (the test's own
// prefix under Wine) for the test and put back afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <wininet.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/InternetHandle_wininet.h"

namespace qor {
namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// One value of the settings key: the old content is kept and written back, or
// the value removed when there was none.
class SavedValue {
public:
    SavedValue(HKEY key, const wchar_t* name) : key_(key), name_(name) {
        DWORD size = 0;
        existed_ = RegQueryValueExW(key_, name_, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        if (existed_) {
            data_.resize(size);
            existed_ = RegQueryValueExW(key_, name_, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
        }
    }
    ~SavedValue() {
        if (existed_) {
            RegSetValueExW(key_, name_, 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
        } else {
            RegDeleteValueW(key_, name_);
        }
    }
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

private:
    HKEY key_;
    const wchar_t* name_;
    bool existed_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        enable_.emplace(key_, L"ProxyEnable");
        server_.emplace(key_, L"ProxyServer");
        const DWORD on = 1;
        ASSERT_EQ(RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
                  ERROR_SUCCESS);
        const std::wstring server = kSystemProxy;
        ASSERT_EQ(RegSetValueExW(key_, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                 static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        server_.reset();
        enable_.reset();
        if (key_ != nullptr) RegCloseKey(key_);
    }

    // The access type and proxy text the handle reports.
    static void QueryProxy(const InternetHandle& handle, DWORD* accessType, std::wstring* proxy) {
        DWORD size = 0;
        InternetQueryOptionW(handle.GetSession()->root, INTERNET_OPTION_PROXY, nullptr, &size);
        std::vector<BYTE> buffer(size);
        ASSERT_TRUE(InternetQueryOptionW(handle.GetSession()->root, INTERNET_OPTION_PROXY, buffer.data(), &size))
            << GetLastError();
        // The wide form of INTERNET_PROXY_INFO.
        struct ProxyInfo {
            DWORD accessType;
            const wchar_t* proxy;
            const wchar_t* bypass;
        };
        const auto* info = reinterpret_cast<const ProxyInfo*>(buffer.data());
        *accessType = info->accessType;
        *proxy = info->proxy != nullptr ? info->proxy : L"";
    }

    static constexpr const wchar_t* kSystemProxy = L"proxy.example.test:8080";
    HKEY key_ = nullptr;
    std::optional<SavedValue> enable_;
    std::optional<SavedValue> server_;
};

TEST_F(SystemProxy, WithoutAHostProxyTheSystemsConfiguredAccessApplies) {
    struct Case {
        const WideChar* hostProxy;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {nullptr, kSystemProxy}, {u"", kSystemProxy}, {u"host.example.test:3128", L"host.example.test:3128"}};
    for (const Case& c : cases) {
        InternetHandle handle;
        ASSERT_EQ(handle.Open(c.hostProxy), 0);
        DWORD accessType = 0;
        std::wstring proxy;
        QueryProxy(handle, &accessType, &proxy);
        EXPECT_EQ(accessType, static_cast<DWORD>(INTERNET_OPEN_TYPE_PROXY));
        EXPECT_EQ(proxy, c.expected);
    }
}

}  // namespace
}  // namespace qor
