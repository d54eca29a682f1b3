// CTest lists each case by its GoogleTest name, and GoogleTest lists a
// parameterised case with its parameter printed: a parameter that prints as
// raw bytes carries memory addresses, different on every run.
#include <gtest/gtest.h>

#include <string>

TEST (TestNames, ParameterisedCasesHaveReadableStableNames)
{
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
    {
        const auto& suite = *unit.GetTestSuite (i);
        for (int j = 0; j < suite.total_test_count(); ++j)
        {
            const auto& test = *suite.GetTestInfo (j);
            if (test.value_param() == nullptr)
                continue;
            const std::string name = std::string (suite.name()) + "." + test.name();
            const std::string caseName = name.substr (name.rfind ('/') + 1);
            EXPECT_NE (caseName.find_first_not_of ("0123456789"), std::string::npos) << name << " is named by its index";
            EXPECT_EQ (std::string (test.value_param()).find ("object <"), std::string::npos)
                << name << " prints its parameter as bytes: " << test.value_param();
        }
    }
}
