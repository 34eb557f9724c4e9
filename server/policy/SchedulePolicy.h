// The schedule the server answers with: NextCall and NextUICall per product
// id, optionally per product version, from a JSON file:
//
//   { "default":  { "next_call": 86400, "next_ui_call": 3600 },
//     "products": { "120": { "next_call": 7200,
//                            "versions": { "2.0.1": { "next_ui_call": "off" } } } },
//     "windows_code_page": "WINDOWS-1252" }
//
// A version's values override its product's, which override the default
// (86400 and 3600 when the file says nothing). "next_ui_call": "off" sends
// 864001, more than ten days, which switches the hosts' UI actions off;
// null sends no NextUICall at all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qor::server {

inline constexpr std::int64_t kUiActionsOff = 864001;

struct Schedule {
    std::int64_t nextCall = 86400;
    std::optional<std::int64_t> nextUiCall = 3600;
};

class SchedulePolicy {
public:
    // Parses the file's text; false with `error` set when it is unusable.
    static bool Parse(const std::string& text, SchedulePolicy& out, std::string& error);
    static bool Load(const std::string& path, SchedulePolicy& out, std::string& error);

    Schedule For(const std::string& product, const std::string& version) const;
    // The answer body: "NextCall=N" and, when set, "\r\nNextUICall=M".
    std::string Answer(const std::string& product, const std::string& version) const;

    const std::string& WindowsCodePage() const { return windowsCodePage_; }

private:
    struct Override {
        std::optional<std::int64_t> nextCall;
        bool setsUiCall = false;
        std::optional<std::int64_t> nextUiCall;
    };
    struct Product {
        Override values;
        std::map<std::string, Override> versions;
    };
    static void Apply(const Override& values, Schedule& schedule);

    Schedule default_;
    std::map<std::string, Product> products_;
    std::string windowsCodePage_ = "WINDOWS-1252";
};

// The policy in force, replaced as a whole on reload while requests read
// it: each request keeps the copy it took.
class PolicySource {
public:
    explicit PolicySource(SchedulePolicy policy) : policy_(std::make_shared<const SchedulePolicy>(std::move(policy))) {}
    std::shared_ptr<const SchedulePolicy> Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return policy_;
    }
    void Set(SchedulePolicy policy) {
        auto next = std::make_shared<const SchedulePolicy>(std::move(policy));
        std::lock_guard<std::mutex> lock(mutex_);
        policy_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const SchedulePolicy> policy_;
};

}  // namespace qor::server
