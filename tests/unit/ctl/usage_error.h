// The usage error a call of the tools' support stops with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "failure.h"

// The message of the usage error that f() throws; a test failure if it throws none.
template <class F>
std::string usage_message(F &&f)
{
    try {
        f();
    } catch (const ctl::Failure &e) {
        EXPECT_EQ(e.code, ctl::kUsage) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "no usage error";
    return {};
}
