#pragma once
// Names the instances of a table of cases after each case's Name, for INSTANTIATE_TEST_SUITE_P.

#include <gtest/gtest.h>

#include <string>

namespace kelvaton::test {

struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.Name;
    }
};

} // namespace kelvaton::test
