/*
 * Follows the search parameters from text to prediction: a file is split into pieces, these are
 * parsed as whole numbers and converted into a table, and a linear model turns one table row into
 * a percentage. A row has twelve entries, eleven weights and then the bias, and there are fifteen
 * rows. The prediction is 100 / (1 + e^a), where a is the bias plus the weighted features, so a
 * larger bias means a smaller chance. Tables handed in by a caller and tables read from a file use
 * different scales for biases and factors, which the tests keep apart.
 */
#include "tests/cpp/support/TempPath.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "search/LearnParam.hpp"
#include "search/ParameterFile.hpp"
#include "search/SearchParameters.hpp"

using namespace Nevora_Impl;

namespace {

// A predictor of one model with the given weights and bias, reading features.
double predictWith(const std::vector<double>& weights, double bias, const std::vector<double>& features) {
    // Weights that are not given stay zero. At most eleven may be passed, since index 11 belongs
    // to the bias.
    double coefficients[12] = {};
    for (std::size_t i = 0; i < weights.size(); ++i) coefficients[i] = weights[i];
    coefficients[11] = bias;
    Dialectic::LP model(coefficients);
    const double* addresses[11];
    // The model receives addresses and not values, so features needs at least eleven elements and
    // has to live until predict has returned.
    for (int i = 0; i < 11; ++i) addresses[i] = &features[i];
    model.setFeatures(addresses);
    return model.predict();
}

}  // namespace

TEST(MovePredictor, ZeroWeightsPredictTheProbabilityBehindTheBias) {
    const std::vector<double> features(11, 0.7);
    for (double p : {0.001, 0.1, 0.15, 0.25, 0.5, 0.9})
        EXPECT_NEAR(predictWith({}, probabilityToBias(p), features), 100 * p, 1e-9) << p;
}

TEST(MovePredictor, ReadsFeaturesThroughTheirAddressesAtEveryPrediction) {
    double coefficients[12] = {};
    coefficients[3] = 2.0;
    Dialectic::LP model(coefficients);
    double features[11] = {};
    const double* addresses[11];
    for (int i = 0; i < 11; ++i) addresses[i] = &features[i];
    // Called once only: the change to features[3] further down has to reach the second prediction
    // through the stored address.
    model.setFeatures(addresses);
    EXPECT_DOUBLE_EQ(model.predict(), 50.0);
    features[3] = std::log(3.0) / 2;  // a = ln 3: 100 / (1 + 3)
    EXPECT_NEAR(model.predict(), 25.0, 1e-12);
}

TEST(MovePredictor, ExtremeBiasesSaturateWithoutNaN) {
    const std::vector<double> features(11, 0.0);
    // e^-800 is below the smallest double and becomes 0, so the result is exactly 0, whereas
    // e^-100 can still be represented and the check for bias 100 gives only a bound.
    EXPECT_EQ(predictWith({}, 800, features), 0.0);
    EXPECT_DOUBLE_EQ(predictWith({}, -20, features), 100 * std::exp(20.0) / (1 + std::exp(20.0)));
    EXPECT_LT(predictWith({}, 100, features), 1e-41);
    EXPECT_DOUBLE_EQ(predictWith({}, -100, features), 100.0);
    // Past -709.78 exp(-a) overflows; the limit 100 is returned, not NaN.
    EXPECT_EQ(predictWith({}, -1000, features), 100.0);
}

TEST(SearchParameters, ProbabilityToBiasIsTheClampedLogit) {
    // The bias is ln((1 - p) / p), here ln(0.7 / 0.3), so it falls as the probability rises.
    EXPECT_DOUBLE_EQ(probabilityToBias(0.3), std::log(7.0 / 3.0));
    EXPECT_EQ(probabilityToBias(0.0), 100.0);
    EXPECT_EQ(probabilityToBias(5e-9), 100.0);
    EXPECT_EQ(probabilityToBias(1.0), -100.0);
    EXPECT_EQ(probabilityToBias(1.0 - 5e-9), -100.0);
    // Just outside the clamped zone the plain logit applies, here about 17.7. The jump to 100 thus
    // lies between 5e-9 and 2e-8.
    EXPECT_NE(probabilityToBias(2e-8), 100.0);
}

TEST(SearchParameters, DefaultTableHasZeroWeightsAndTheBuiltInBiases) {
    // Filled with 7 so that an entry the call fails to write is noticed.
    std::vector<double> table(parameterTableSize, 7.0);
    setParameterTable(table.data(), 0, nullptr);
    // Through 1 / (1 + e^b) these are probabilities: 1.7346 is 0.15, 2.1972 is 0.1, 1.0986 is
    // 0.25, 1.3863 is 0.2, 4.5951 is 0.01 and 0 is 0.5. The values -100 and 100 are the clamped
    // ends, practically always and never.
    const double expected[15] = {1.7346010553881064, -100, -100, 2.1972245773362196, 2.1972245773362196, 100,
                                 1.7346010553881064, 0, 1.7346010553881064, 1.0986122886681098, -100,
                                 2.1972245773362196, 6.906754778648554, 4.59511985013459, 1.3862943611198906};
    for (int k = 0; k < 15; ++k) {
        for (int i = 0; i < 11; ++i) EXPECT_EQ(table[12 * k + i], 0.0);
        EXPECT_NEAR(table[biasIndex(k)], expected[k], 1e-15) << "model " << k;
    }
    // Row 12 starts at 12 * 12 = 144 and its bias is the last entry, 144 + 11 = 155. The bias
    // 6.9068 is ln 999, a probability of 0.001 or 0.1 percent.
    EXPECT_EQ(biasIndex(12), 155);
    EXPECT_NEAR(predictWith({}, table[biasIndex(12)], std::vector<double>(11, 0)), 0.1, 1e-12);
}

TEST(SearchParameters, UserFormScalesWeightsAndTakesBiasesFromTheReportingScale) {
    // Twelve values for each of the fifteen models come first, then one factor per weight from
    // index 180, shared by all models and given in thousandths.
    std::vector<double> values(userParameterCount, 0.0);
    for (int k = 0; k < 15; ++k) {
        values[12 * k + 2] = 8.0;
        // On this scale a value v stands for the probability 10^(-v / 250): 250 is 0.1 with the
        // bias ln 9, 500 is 0.01 with the bias ln 99, and 0 is 1.
        values[12 * k + 11] = 250;
    }
    values[12 * 3 + 11] = 500;
    values[12 * 4 + 11] = 0;
    values[12 * 5 + 11] = -40;
    values[180 + 2] = 500;  // factor 0.5 for weight 2
    std::vector<double> table(parameterTableSize);
    setParameterTable(table.data(), userParameterCount, values.data());
    EXPECT_DOUBLE_EQ(table[2], 4.0);
    EXPECT_EQ(table[3], 0.0);
    EXPECT_NEAR(table[biasIndex(0)], std::log(9.0), 1e-12);
    EXPECT_NEAR(table[biasIndex(3)], std::log(99.0), 1e-12);
    // 0 and below have no finite logit; they mean "always".
    EXPECT_EQ(table[biasIndex(4)], -100.0);
    EXPECT_EQ(table[biasIndex(5)], -100.0);
}

TEST(SearchParameters, ReportedBiasesAreOnTheZeroToThousandScale) {
    // The inverse of that scale, rounded: the bias ln(17 / 3) is the probability 0.15, and -250 *
    // log10(0.15) = 205.98 gives 206. A bias of 100 would come to more than 10000 and is cut to
    // 1000.
    EXPECT_EQ(reportedBias(std::log(17.0 / 3.0)), 206);
    EXPECT_EQ(reportedBias(-100), 0);
    EXPECT_EQ(reportedBias(100), 1000);
    EXPECT_EQ(reportedBias(std::log(9.0)), 250);
}

TEST(ParameterFile, SplitStringKeepsEmptyPiecesButNoneAfterAFinalDelimiter) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}}, {"1,2", {"1", "2"}}, {"1,,2", {"1", "", "2"}}, {",1", {"", "1"}}, {"1,2,", {"1", "2"}}, {",", {""}},
    };
    for (const auto& c : cases) {
        // The piece already present shows that splitString appends to the vector and does not
        // clear it.
        std::vector<std::string> pieces{"kept"};
        splitString(c.text, ',', pieces);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected) << '"' << c.text << '"';
    }
}

TEST(ParameterFile, ValuesAreWholeNumbersWithAnOptionalSign) {
    const std::pair<std::string, int> accepted[] = {{"0", 0},   {"-3", -3}, {"+4", 4}, {"007", 7},
                                                    {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto& [piece, expected] : accepted) {
        int value = -99;
        EXPECT_TRUE(parseParameterValue(piece, value)) << piece;
        EXPECT_EQ(value, expected) << piece;
    }
    // The whole piece has to be a number, so "12.9" is not read as 12. "5\r" is refused as well,
    // which means that the file reader has to remove the carriage return of a line end before it
    // parses.
    const std::string refused[] = {"", " 7", "7 ", "x", "12.9", "0.75", "1e3", "-", "+", "5\r", "2147483648",
                                   "-2147483649", "99999999999", "1,2", "0x10"};
    for (const std::string& piece : refused) {
        int value = -99;
        EXPECT_FALSE(parseParameterValue(piece, value)) << piece;
        // A refusal must not touch the caller's variable.
        EXPECT_EQ(value, -99) << piece;
    }
}

namespace {

class ParameterFileTest : public ::testing::Test {
protected:
    std::string path = uniqueTempPath("kalnevora_parameters.txt");
    // The error code overload keeps a failed removal from throwing, and remove_all also copes with
    // the directory that one test creates at the path.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    // Binary mode keeps the line ends as given. The temporary stream is closed at the end of the
    // statement, so the file is complete before it is read.
    void writeFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // 191 values: every weight 10 * (k + 1), the given likelihoods, the factors.
    static std::vector<int> standardValues(const std::vector<int>& likelihoods, const std::vector<int>& factors) {
        // likelihoods needs fifteen entries and factors eleven, which gives 15 * 12 + 11 = 191
        // values.
        std::vector<int> values;
        for (int k = 0; k < 15; ++k) {
            for (int i = 0; i < 11; ++i) values.push_back(10 * (k + 1));
            values.push_back(likelihoods[k]);
        }
        values.insert(values.end(), factors.begin(), factors.end());
        return values;
    }
    static std::string join(const std::vector<int>& values, std::size_t perLine, const char* lineEnd = "\n") {
        std::string text;
        for (std::size_t k = 0; k < values.size(); ++k) {
            text += std::to_string(values[k]);
            // The last value gets a comma unless it fills its line. With 191 values and 12 a line
            // the text ends in a comma, which the reader accepts because nothing follows a final
            // delimiter.
            text += (k + 1) % perLine == 0 ? lineEnd : ",";
        }
        return text;
    }
};

}  // namespace

TEST_F(ParameterFileTest, LikelihoodsBecomeBiasesAndFactorsScaleWeights) {
    // In a file a likelihood is in thousandths: 150 is 0.15 with the bias ln(17 / 3). Zero and
    // below mean never (100), 1000 and above always (-100), the reverse of the caller's scale,
    // where 0 means always.
    const std::vector<int> likelihoods{150, 0, -20, 1000, 1500, 500, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    // Factors in a file are in tenths, so 10 leaves a weight as it is.
    std::vector<int> factors(11, 10);
    factors[1] = 5;
    factors[2] = 0;
    writeFile(join(standardValues(likelihoods, factors), 12));
    std::vector<double> table(parameterTableSize, -1.0);
    ASSERT_NO_THROW(readParameterFile(path, table.data()));
    EXPECT_NEAR(table[biasIndex(0)], std::log(17.0 / 3.0), 1e-12);
    EXPECT_EQ(table[biasIndex(1)], 100.0);
    EXPECT_EQ(table[biasIndex(2)], 100.0);
    EXPECT_EQ(table[biasIndex(3)], -100.0);
    EXPECT_EQ(table[biasIndex(4)], -100.0);
    EXPECT_EQ(table[biasIndex(5)], 0.0);
    EXPECT_NEAR(table[biasIndex(6)], std::log(9.0), 1e-12);
    for (int k = 0; k < 15; ++k) {
        EXPECT_DOUBLE_EQ(table[12 * k + 0], 10.0 * (k + 1)) << k;  // factor 10: unchanged
        EXPECT_DOUBLE_EQ(table[12 * k + 1], 5.0 * (k + 1)) << k;   // factor 5: halved
        EXPECT_EQ(table[12 * k + 2], 0.0) << k;                    // factor 0: cleared
    }
}

TEST_F(ParameterFileTest, LayoutOverLinesDoesNotMatter) {
    const auto values = standardValues(std::vector<int>(15, 250), std::vector<int>(11, 10));
    std::vector<double> reference(parameterTableSize), table(parameterTableSize);
    writeFile(join(values, 191));
    ASSERT_NO_THROW(readParameterFile(path, reference.data()));
    // Other line lengths and CRLF line ends have to give the same table as one long line ending in
    // a plain newline.
    for (std::size_t perLine : {1u, 2u, 7u, 12u}) {
        writeFile(join(values, perLine, "\r\n"));
        ASSERT_NO_THROW(readParameterFile(path, table.data()));
        EXPECT_EQ(table, reference) << perLine << " values per line";
    }
}

// Each refusal names the file and the fault, and leaves the table as it was.
TEST_F(ParameterFileTest, AnythingButExactly191IntegersIsRefused) {
    const auto values = standardValues(std::vector<int>(15, 250), std::vector<int>(11, 10));
    const std::string valid = join(values, 12);
    struct Case {
        const char* name;
        std::string text;
        std::string fault;
    };
    // Each text breaks one rule only: the empty piece, for example, replaces one of the first
    // three values, so the count is still 191 and cannot be what is refused.
    const Case cases[] = {
        {"empty piece", "1,,2\n" + join(std::vector<int>(values.begin() + 3, values.end()), 191),
         "value 2 (line 1) is not a whole number in the 32-bit range: \"\""},
        {"fraction", "0.75," + valid.substr(valid.find(',') + 1), "value 1 (line 1) is not a whole number"},
        {"exponent", "1e3," + valid.substr(valid.find(',') + 1), "value 1 (line 1) is not a whole number"},
        {"letter", valid.substr(0, valid.find('\n') + 1) + "x" + valid.substr(valid.find(',', valid.find('\n'))),
         "value 13 (line 2) is not a whole number in the 32-bit range: \"x\""},
        {"blank", " " + valid, "value 1 (line 1) is not a whole number"},
        {"too few", join(std::vector<int>(values.begin(), values.end() - 1), 12), "it holds 190 values instead of 191"},
        {"too many", valid + "1\n", "it holds 192 values instead of 191"},
        {"no file", "", "there is no such file"},
    };
    for (const Case& c : cases) {
        // Removes the file of the case before; the last case depends on this to find nothing at
        // the path.
        std::remove(path.c_str());
        if (std::string(c.name) != "no file") writeFile(c.text);
        std::vector<double> table(parameterTableSize, 3.5);
        try {
            readParameterFile(path, table.data());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // rfind with position 0 matches only at the start, so this checks the beginning of the
            // message and leaves its ending open.
            EXPECT_EQ(message.rfind("Cannot read the parameter file " + path + ": " + c.fault, 0), 0u)
                << c.name << ": " << message;
        }
        EXPECT_EQ(table, std::vector<double>(parameterTableSize, 3.5)) << c.name;
    }
}

// Only a regular file is read, and only up to the size a parameter file can have: a FIFO does not
// stall the call and a link to an endless device is not followed into it.
TEST_F(ParameterFileTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    std::vector<double> table(parameterTableSize, 3.5);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* fault;
    };
    // An ASSERT inside one of these lambdas leaves the lambda only, so the loop would still go on
    // to read the path.
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "it is not a regular file"},
        {"directory", [&] { std::filesystem::create_directory(path); }, "it is not a regular file"},
        {"huge", [&] { writeFile(std::string(parameterFileLimit + 1, '\n')); }, "it is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Needed before each case, since neither the FIFO, the link nor the directory can be
        // created over an existing entry. A link is removed itself, not the device it points to.
        std::filesystem::remove_all(path, ignored);
        c.make();
        try {
            readParameterFile(path, table.data());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << c.name << ": " << error.what();
        }
        // The table is shared by the cases, so a write made in one of them would show here.
        EXPECT_EQ(table, std::vector<double>(parameterTableSize, 3.5)) << c.name;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
