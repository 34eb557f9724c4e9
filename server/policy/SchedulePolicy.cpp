#include "server/policy/SchedulePolicy.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qor::server {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kMaxSeconds = 2147483647;

// One delay: seconds from 0 to 2^31 - 1 (what the library reads).
bool ReadDelay(const Json& value, const char* name, std::int64_t& out, std::string& error) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kMaxSeconds) {
        error = std::string(name) + " must be a number of seconds from 0 to 2147483647";
        return false;
    }
    out = value.get<std::int64_t>();
    return true;
}

}  // namespace

bool SchedulePolicy::Parse(const std::string& text, SchedulePolicy& out, std::string& error) {
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "the policy is no JSON object";
        return false;
    }
    auto readOverride = [&](const Json& object, Override& values) -> bool {
        if (!object.is_object()) {
            error = "a schedule entry must be an object";
            return false;
        }
        if (object.contains("next_call")) {
            std::int64_t seconds = 0;
            if (!ReadDelay(object["next_call"], "next_call", seconds, error)) return false;
            values.nextCall = seconds;
        }
        if (object.contains("next_ui_call")) {
            const Json& ui = object["next_ui_call"];
            values.setsUiCall = true;
            if (ui.is_null()) {
                values.nextUiCall.reset();
            } else if (ui.is_string() && ui.get<std::string>() == "off") {
                values.nextUiCall = kUiActionsOff;
            } else {
                std::int64_t seconds = 0;
                if (!ReadDelay(ui, "next_ui_call", seconds, error)) return false;
                values.nextUiCall = seconds;
            }
        }
        return true;
    };
    SchedulePolicy policy;
    if (root.contains("default")) {
        Override values;
        if (!readOverride(root["default"], values)) return false;
        Apply(values, policy.default_);
    }
    if (root.contains("products")) {
        if (!root["products"].is_object()) {
            error = "products must be an object keyed by product id";
            return false;
        }
        for (const auto& [id, entry] : root["products"].items()) {
            Product product;
            if (!readOverride(entry, product.values)) return false;
            if (entry.contains("versions")) {
                if (!entry["versions"].is_object()) {
                    error = "versions must be an object keyed by product version";
                    return false;
                }
                for (const auto& [version, values] : entry["versions"].items()) {
                    if (!readOverride(values, product.versions[version])) return false;
                }
            }
            policy.products_[id] = std::move(product);
        }
    }
    if (root.contains("windows_code_page")) {
        if (!root["windows_code_page"].is_string() || root["windows_code_page"].get<std::string>().empty()) {
            error = "windows_code_page must be a code page name";
            return false;
        }
        policy.windowsCodePage_ = root["windows_code_page"].get<std::string>();
    }
    out = std::move(policy);
    return true;
}

bool SchedulePolicy::Load(const std::string& path, SchedulePolicy& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the policy file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), out, error);
}

void SchedulePolicy::Apply(const Override& values, Schedule& schedule) {
    if (values.nextCall) schedule.nextCall = *values.nextCall;
    if (values.setsUiCall) schedule.nextUiCall = values.nextUiCall;
}

Schedule SchedulePolicy::For(const std::string& product, const std::string& version) const {
    Schedule schedule = default_;
    const auto found = products_.find(product);
    if (found == products_.end()) return schedule;
    Apply(found->second.values, schedule);
    const auto exact = found->second.versions.find(version);
    if (exact != found->second.versions.end()) Apply(exact->second, schedule);
    return schedule;
}

std::string SchedulePolicy::Answer(const std::string& product, const std::string& version) const {
    const Schedule schedule = For(product, version);
    std::string answer = "NextCall=" + std::to_string(schedule.nextCall);
    if (schedule.nextUiCall) answer += "\r\nNextUICall=" + std::to_string(*schedule.nextUiCall);
    return answer;
}

}  // namespace qor::server
