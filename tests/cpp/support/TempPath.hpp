#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

// ctest runs every test in its own process and in parallel: a scratch file name must be unique to the
// test and the process, or two tests overwrite each other's files.
inline std::string uniqueTempPath(const std::string& stem) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
    return ::testing::TempDir() + stem + "_" + name + "_" + std::to_string(::getpid());
}
