// Tools and files from packages the test script installs. With SONOLUX_REQUIRE_TOOLS set (by
// scripts/services.sh), a missing one makes the test fail instead of skipping it, so a lost install
// step cannot hide behind a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

inline bool toolsRequired() {
    const char* value = std::getenv("SONOLUX_REQUIRE_TOOLS");
    return value && *value && std::string(value) != "0";
}

}  // namespace testsupport

// Use in a test body: `what` names the tool or file and the package it comes from.
#define SKIP_OR_FAIL_WITHOUT_TOOL(what)                                                                 \
    do {                                                                                                \
        if (::testsupport::toolsRequired())                                                             \
            FAIL() << what << " is missing, but the test script installs it (SONOLUX_REQUIRE_TOOLS is set)"; \
        GTEST_SKIP() << what << " is missing";                                                          \
    } while (0)
