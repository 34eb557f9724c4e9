// A configured engine for building queries: application id 120, product
// version 2013.0.1, marketing id "mk 1" unless told, a fixed machine id.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/ReportEngine.h"
#include "protocol/TextHelpers.h"

namespace qor::test {

inline constexpr const char16_t* kFirstPart = u"Qw3rTy7uI9oP1aS2dF4gH6jK8lZ0xC5v";
inline constexpr const char16_t* kSecondPart = u"2fd4e1c67a2d28fced849ee1bb76e7391b93eb12";

struct QueryEngine {
    ReportEngine engine;

    explicit QueryEngine(const std::u16string& marketingId = u"mk 1") {
        EngineConfiguration configuration;
        configuration.statePath = Wide(u"state.xml");
        configuration.appId = Wide(u"120");
        configuration.productVersion = Wide(u"2013.0.1");
        configuration.marketingId = Wide(marketingId);
        EXPECT_EQ(0, engine.Configure(configuration));
        EXPECT_EQ(0, engine.SetMachineIdParts(Wide(kFirstPart), Wide(kSecondPart)));
        engine.FormatOsText();
    }

    // The readable query up to "&action=", with this engine's values.
    std::u16string Head(const std::u16string& lic, const std::u16string& components,
                        const std::u16string& marketing = u"mk%201") const {
        return u"v=00003&pid=120&pv=2013%2E0%2E1&mid=" + std::u16string(kFirstPart) + u"-" + kSecondPart + u"&lic=" +
               lic + u"&components=" + components + u"&os=" + Str(engine.OsText()) + u"&model=PC&marketing_id=" +
               marketing;
    }
};

}  // namespace qor::test
