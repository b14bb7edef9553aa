// What the environment hands to the search: parameter setters, reports, solution files, variable hints and
// categorical removals, with the state that a refused call leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ApiTestSupport.hpp"
#include "search/SearchParameters.hpp"
#include "search/SearchState.hpp"

namespace api_tests {
namespace {

namespace fs = std::filesystem;

using Nevora_Impl::biasIndex;
using Nevora_Impl::parameterTableSize;
using Nevora_Impl::setParameterTable;
using Nevora_Impl::userParameterCount;

// The environment's search parameters.
double* parametersOf(Nevora_Impl::Env& impl) { return Nevora_Impl::searchStateOf(impl).ParameterTable.get(); }

// Returns a copy, so a table taken before a call can be compared with the one after it; the
// pointer itself would show the new values on both sides.
std::vector<double> tableOf(Nevora_Impl::Env& impl) {
    return std::vector<double>(parametersOf(impl), parametersOf(impl) + parameterTableSize);
}

// The defaults come from the same routine the library uses, called with a count of 0 and no
// source, so the tests hold no second list of default numbers that would have to be kept in step.
std::vector<double> defaultTable() {
    std::vector<double> table(parameterTableSize);
    setParameterTable(table.data(), 0, nullptr);
    return table;
}

// A fresh directory per test, removed afterwards.
class SearchSettingsFiles : public ::testing::Test {
protected:
    // The directory is named after the running test, so the tests of this fixture don't see each
    // other's files. Removing it first clears what an aborted run may have left; remove_all on a
    // path that doesn't exist is no error.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() / (std::string("kalnevora-search-settings-") + info->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    std::string file(const std::string& name) const { return (directory / name).string(); }
    // The layout is the one the solution tests rely on: the doubles one after another, 8 bytes
    // each in the machine's own byte order, with no header or count. The stream closes on return,
    // so the file is complete when the next call reads it.
    static void writeDoubles(const std::string& path, const std::vector<double>& values) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
    }
    static std::vector<double> readDoubles(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // The number of values follows from the file size alone, and the division rounds down: 24
        // bytes give 3 values, 20 bytes would give 2. file_size throws when the file is missing,
        // so a test that expects a file fails here instead of comparing an empty list.
        std::vector<double> values(fs::file_size(path) / 8);
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
        return values;
    }

    fs::path directory;
};

// ---------------------------------------------------------------- parameters

struct SetterCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // A plain function pointer: the lambdas in the table can't capture anything and must carry
    // their arguments as literals.
    void (*apply)(Nevora::Env&);
    // Pairs of table index and expected bias. Entries that are not listed are expected to keep
    // their default.
    std::vector<std::pair<int, double>> written;
};

class SearchSettingsBiasSetters : public ::testing::TestWithParam<SetterCase> {};

// Compares the whole table and not just the written entries: the expectation starts as the default
// table and is patched with the listed biases, so a setter that also touches a neighbouring entry
// fails here.
TEST_P(SearchSettingsBiasSetters, WriteOnlyTheirBiases) {
    const SetterCase& c = GetParam();
    EnvHandle env;
    c.apply(env.handle);
    std::vector<double> expected = defaultTable();
    for (const auto& [entry, bias] : c.written) expected[static_cast<std::size_t>(entry)] = bias;
    const std::vector<double> table = tableOf(env.impl());
    // The tolerance leaves room for rounding, as the setter may reach the logarithm by another
    // route than the expectation does, for example log(0.7 / 0.3) against log(7 / 3).
    for (int i = 0; i < parameterTableSize; ++i) EXPECT_NEAR(table[i], expected[i], 1e-12) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchSettingsBiasSetters,
    ::testing::Values(
        SetterCase{"LocalImprovement", [](Nevora::Env& e) { e.set_local_improvement_size(0.5); },
                   {{11, 0.0}, {83, 0.0}}},
        SetterCase{"GlobalImprovement", [](Nevora::Env& e) { e.set_global_improvement_size(0); }, {{59, 100.0}}},
        SetterCase{"RestartLikelihood", [](Nevora::Env& e) { e.set_restart_likelihood(1); }, {{155, -100.0}}},
        SetterCase{"RestartLikelihoodInside", [](Nevora::Env& e) { e.set_restart_likelihood(0.3); },
                   {{155, std::log(7.0 / 3.0)}}},
        SetterCase{"Exploration", [](Nevora::Env& e) { e.set_exploration_size(0.25, 2); },
                   {{107, std::log(3.0)}, {119, -100.0}}},
        SetterCase{"NegativeLikelihood", [](Nevora::Env& e) { e.set_global_improvement_size(-3); }, {{59, 100.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchSettingsParameters, DefaultLikelihoodsClearTheWeights) {
    EnvHandle env;
    // A table full of sevens makes the zeros below meaningful: they can only come from
    // set_default_parameters, which has to clear the 11 weights of each model as well as set its
    // bias.
    std::vector<double> table(parameterTableSize, 7.0);
    env->set_parameters(table);
    env->set_default_parameters(std::vector<double>(15, 0.5));
    // Exact comparison works because a likelihood of 0.5 gives log(1), which is exactly 0.
    EXPECT_EQ(tableOf(env.impl()), std::vector<double>(parameterTableSize, 0.0));

    // The second call changes only the two extremes, model 3 to likelihood 0 and model 14 to
    // likelihood 1, and model 13 shows that the neighbours stay at 0.
    std::vector<double> likelihoods(15, 0.5);
    likelihoods[3] = 0.0;
    likelihoods[14] = 1.0;
    likelihoods.push_back(0.9);  // beyond the 15 models: ignored
    env->set_default_parameters(likelihoods);
    EXPECT_EQ(parametersOf(env.impl())[biasIndex(3)], 100.0);
    EXPECT_EQ(parametersOf(env.impl())[biasIndex(14)], -100.0);
    EXPECT_EQ(parametersOf(env.impl())[biasIndex(13)], 0.0);
}

// One value short of the 15 models. The length has to be checked before the first write, or the
// weights would already be cleared when the error is raised.
TEST(SearchSettingsParameters, TooFewDefaultLikelihoodsAreRefusedWithoutChange) {
    EnvHandle env;
    EXPECT_EQ(errorOf([&] { env->set_default_parameters(std::vector<double>(14, 0.5)); }),
              "set_default_parameters needs one likelihood for each of the 15 move models!\n");
    EXPECT_EQ(tableOf(env.impl()), defaultTable());
}

// A list may have three lengths: 180 values are the raw table, 0 values restore the defaults, and
// 191 values are the user form, which is the 180 entries followed by 11 weight factors.
TEST(SearchSettingsParameters, ListForms) {
    EnvHandle env;
    std::vector<double> raw(parameterTableSize);
    // Every entry gets a different value, from -3 at index 0 to 86.5 at index 179, so a shifted or
    // partial copy shows. Multiples of one half are exact in a double, which permits the exact
    // comparison.
    for (int i = 0; i < parameterTableSize; ++i) raw[i] = 0.5 * i - 3;
    env->set_parameters(raw);
    EXPECT_EQ(tableOf(env.impl()), raw);  // copied as they are

    // Mostly the direct neighbours of the two accepted lengths. The table is compared after each
    // refusal, so a list that is copied first and checked later fails at once.
    for (std::size_t size : {1u, 179u, 181u, 190u, 192u}) {
        EXPECT_EQ(errorOf([&] { env->set_parameters(std::vector<double>(size, 1.0)); }),
                  "Error in Parameter Structure!\n")
            << size;
        EXPECT_EQ(tableOf(env.impl()), raw) << size;
    }

    env->set_parameters(std::vector<double>{});
    EXPECT_EQ(tableOf(env.impl()), defaultTable());

    // The user form: biases on the reporting scale, weights scaled by factors in thousandths.
    std::vector<double> user(userParameterCount, 0.0);
    // A user bias b stands for the likelihood 10^(-b / 250): 500 means 0.01 and is stored as
    // log(0.99 / 0.01) = log 99, while 250 means 0.1 and is stored as log 9. The first weight of
    // each model is 4 and the rest stay 0.
    for (int k = 0; k < 15; ++k) {
        user[12 * k] = 4.0;
        user[biasIndex(k)] = k == 0 ? 500.0 : 250.0;
    }
    // There is one factor for each of the 11 weights of a model and none for the bias. The weight
    // 4 becomes 4 * 500 / 1000 = 2, while a bias scaled in the same way would give log 9 for model
    // 0 instead of log 99.
    for (int i = 0; i < 11; ++i) user[parameterTableSize + i] = 500.0;
    env->set_parameters(user);
    EXPECT_NEAR(parametersOf(env.impl())[biasIndex(0)], std::log(99.0), 1e-12);
    EXPECT_NEAR(parametersOf(env.impl())[biasIndex(7)], std::log(9.0), 1e-12);
    EXPECT_DOUBLE_EQ(parametersOf(env.impl())[12], 2.0);
    // The factors are used up by the conversion, so the stored count goes back to 180 although 191
    // values were given.
    EXPECT_EQ(Nevora_Impl::searchStateOf(env.impl()).parameterCount, parameterTableSize);
}

TEST(SearchSettingsParameters, GetParametersReportsBiasesOnTheUserScaleAndPrintsThem) {
    EnvHandle env;
    ::testing::internal::CaptureStdout();
    // get_parameters prints while it builds its result, so the capture has to enclose the call.
    const std::vector<double> reported = env->get_parameters();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The default biases on the user scale, one per model. A likelihood of 0.15 gives -250 *
    // log10(0.15) = 205.98, reported as 206; likelihood 1 gives 0 and likelihood 0.1 gives 250.
    const std::vector<double> biases{206, 0, 0, 250, 250, 1000, 206, 75, 206, 151, 0, 250, 750, 500, 175};
    ASSERT_EQ(reported.size(), 180u);
    // Index i belongs to model i / 12 and is its bias when i % 12 is 11. For example 95 = 7 * 12 +
    // 11 is expected to be biases[7] = 75; the weights in between are 0 by default.
    for (int i = 0; i < 180; ++i)
        EXPECT_EQ(reported[i], i % 12 == 11 ? biases[i / 12] : 0.0) << "entry " << i;
    // Each printed item reads index:reported(stored bias,likelihood) and is followed by a space.
    // Likelihood 0.15 is stored as log(0.85 / 0.15) = 1.7346, and likelihood 1 shows the limit
    // -100.
    EXPECT_EQ(printed.substr(0, 20), "11:206(1.7346,0.15) ");
    EXPECT_NE(printed.find(" 95:75(0,0.5) "), std::string::npos);
    EXPECT_NE(printed.find(" 23:0(-100,1) "), std::string::npos);
    EXPECT_TRUE(printed.ends_with(" 179:175(1.38629,0.2) \n")) << printed;
    // One opening bracket per item, so exactly the 15 biases are printed and none of the weights.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '('), 15);
}

TEST_F(SearchSettingsFiles, ParameterFileThatCannotBeReadLeavesTheTable) {
    EnvHandle env;
    // Moves the table away from its defaults first. Otherwise a failed read that resets the table
    // could not be told from one that leaves it alone.
    env->set_restart_likelihood(0.3);
    const std::vector<double> before = tableOf(env.impl());
    const std::string missing = file("missing.par");
    EXPECT_EQ(errorOf([&] { env->set_parameters(missing); }),
              "Cannot read the parameter file " + missing +
                  ": there is no such file!\nA parameter file holds 191 integers separated by commas and line "
                  "breaks\n");
    const std::string shortFile = file("short.par");
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before set_parameters opens it.
    std::ofstream(shortFile) << "1,2,3\n";
    // errorOf gives "no error" when the call returns normally, so this asks only for some refusal
    // and leaves its text open.
    EXPECT_NE(errorOf([&] { env->set_parameters(shortFile); }), "no error");
    EXPECT_EQ(tableOf(env.impl()), before);

    const std::string good = file("good.par");
    {
        // The inner block ends the stream's life, so all lines are on disk before the file is
        // read. The content is 15 rows of 12 numbers and 11 factors, together the required 191.
        std::ofstream out(good);
        for (int k = 0; k < 15; ++k) out << "0,0,0,0,0,0,0,0,0,0,0,100\n";
        out << "10,10,10,10,10,10,10,10,10,10,10\n";
    }
    env->set_parameters(good);
    // A bias of 100 in the file arrives as log 9, likelihood 0.1, which takes 250 in the list form
    // above. The two forms use different scales, and numbers can't be moved from one to the other
    // unchanged.
    EXPECT_NEAR(parametersOf(env.impl())[biasIndex(12)], std::log(9.0), 1e-12);
}

// ---------------------------------------------------------------- reports

TEST(SearchSettingsReports, SetReportReplacesAllThreeSettings) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0, 1);
    const Nevora::Term y = env->convert(3);
    env->set_report(2.5, {x, y}, {"x", "y"});
    Nevora_Impl::Env& impl = env.impl();
    EXPECT_EQ(impl.reportInterval, 2.5);
    // The report holds the wrappers of the given handles themselves, in the given order, so
    // comparing pointers is enough.
    EXPECT_EQ(impl.reportTerms, (std::vector<Nevora_Impl::TermWrapper*>{x.wrapper, y.wrapper}));
    EXPECT_EQ(impl.reportNames, (std::vector<std::string>{"x", "y"}));
    // Empty lists are a valid report and must replace the earlier one; a setter that appends or
    // skips empty input would keep x and y.
    env->set_report(7.0, {}, {});
    EXPECT_EQ(impl.reportInterval, 7.0);
    EXPECT_TRUE(impl.reportTerms.empty());
    EXPECT_TRUE(impl.reportNames.empty());
}

TEST(SearchSettingsReports, RefusedReportsChangeNothing) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0, 1);
    Nevora::Term random = env->convert(1.5);
    random.wrapper->mainTerm->deterministic = false;  // stands for a term that varies with the scenarios
    // A valid report with interval 3 is in place before the bad calls, which all ask for interval
    // 1. If a setting were stored before the checks are done, the comparisons at the end would
    // show it.
    env->set_report(3.0, {x}, {"x"});

    EXPECT_EQ(errorOf([&] { env->set_report(1.0, {x, x}, {"x"}); }),
              "Error in set_report! The vectors of terms and their associated IDs must have the same length!\n");
    // The first term is acceptable and the second is not, so all terms must pass before any of
    // them is stored.
    EXPECT_EQ(errorOf([&] { env->set_report(1.0, {x, random}, {"x", "r"}); }),
              "Error in set_report! Cannot report values of terms that represent distributions!\n");
    EXPECT_EQ(errorOf([&] {
                  env->set_report(1.0, {x, Nevora::Term()}, {"x", "e"});
              }),
              "This term is empty.\n");
    EnvHandle other;
    const Nevora::Term foreign = other->convert(1);
    EXPECT_EQ(errorOf([&] { env->set_report(1.0, {foreign}, {"f"}); }), "This term belongs to another environment.\n");

    Nevora_Impl::Env& impl = env.impl();
    EXPECT_EQ(impl.reportInterval, 3.0);
    EXPECT_EQ(impl.reportTerms, std::vector<Nevora_Impl::TermWrapper*>{x.wrapper});
    EXPECT_EQ(impl.reportNames, std::vector<std::string>{"x"});
}

// ---------------------------------------------------------------- solution files

TEST_F(SearchSettingsFiles, WriteSolutionWritesOneRawDoublePerVariable) {
    EnvHandle env;
    const std::string path = file("solution.bin");
    env->write_solution(path);
    EXPECT_FALSE(fs::exists(path));  // no variable, no file

    env->continuous(0, 10, 2.5);
    env->ordinal(0, 10, 7);
    env->categorical(-5, 5, -3);
    // No search has run, so the values written are the starting values given at creation, in the
    // order of creation. Integer values are written as doubles too, which makes 3 * 8 = 24 bytes.
    env->write_solution(path);
    EXPECT_EQ(fs::file_size(path), 24u);
    EXPECT_EQ(readDoubles(path), (std::vector<double>{2.5, 7.0, -3.0}));
    EXPECT_FALSE(fs::exists(path + ".help"));
}

TEST_F(SearchSettingsFiles, WriteSolutionThatCannotWriteIsAnError) {
    EnvHandle env;
    // The variable is needed: without one write_solution writes nothing, as the test above shows,
    // and the missing directory would go unnoticed.
    env->continuous(0, 1);
    const std::string path = file("no-such-directory/solution.bin");
    EXPECT_EQ(errorOf([&] { env->write_solution(path); }), "Cannot write the solution file " + path + "!\n");
}

TEST_F(SearchSettingsFiles, InitializeSolutionArmsTheNextRun) {
    EnvHandle env;
    env->continuous(0, 10);
    env->ordinal(0, 10);
    const std::string path = file("start.bin");
    writeDoubles(path, {4.5, 3.0, 99.0});  // a longer file is read as far as needed
    ::testing::internal::CaptureStdout();
    env->initialize_solution(path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "reading initial solution\nREADING INITIAL FROM " + path + "\n");
    EXPECT_EQ(env.impl().initialSolution, (std::vector<double>{4.5, 3.0}));
    // The flag is set the other way round: false means that a solution is waiting to be used by
    // the next run.
    EXPECT_FALSE(env.impl().noInitialSolution);
}

TEST_F(SearchSettingsFiles, UnreadableOrShortSolutionFilesLeaveTheStartAsItWas) {
    EnvHandle env;
    env->continuous(0, 10);
    env->continuous(0, 10);
    const std::string missing = file("missing.bin");
    ::testing::internal::CaptureStdout();
    env->initialize_solution(missing);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reading initial solution\nREADING INITIAL FROM " + missing +
                                                            "\ncould not read initial solution!\n");
    EXPECT_TRUE(env.impl().noInitialSolution);

    const std::string good = file("good.bin");
    writeDoubles(good, {1.0, 2.0});
    ::testing::internal::CaptureStdout();
    env->initialize_solution(good);
    const std::string shortFile = file("short.bin");
    // One value for two variables. A reader that fills initialSolution directly would leave 9 in
    // its first place, which the comparison at the end rules out.
    writeDoubles(shortFile, {9.0});
    env->initialize_solution(shortFile);
    env->initialize_solution(missing);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string failure = "could not read initial solution!\n";
    std::size_t failures = 0;
    // Counts the failure lines by searching on from just behind each match. The good file adds
    // none, the short and the missing file add one each, hence 2.
    for (auto at = printed.find(failure); at != std::string::npos; at = printed.find(failure, at + 1)) ++failures;
    EXPECT_EQ(failures, 2u);
    // The solution armed by the good file survives both failed reads.
    EXPECT_EQ(env.impl().initialSolution, (std::vector<double>{1.0, 2.0}));
    EXPECT_FALSE(env.impl().noInitialSolution);
}

TEST_F(SearchSettingsFiles, WrittenSolutionReadsBack) {
    EnvHandle env;
    // 0.125 is a power of two and survives as a double exactly. The categorical variable takes its
    // values from the list {3, 8}, and it is the value 8 that is stored, not its position in the
    // list.
    env->continuous(-1, 1, 0.125);
    env->categorical(0, 10, std::vector<long>{3, 8}, 8);
    const std::string path = file("round-trip.bin");
    env->write_solution(path);
    ::testing::internal::CaptureStdout();
    env->initialize_solution(path);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(env.impl().initialSolution, (std::vector<double>{0.125, 8.0}));
}

// ---------------------------------------------------------------- hints

TEST(SearchSettingsHints, OnlyDecisionVariablesTakeHints) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0, 1);
    const Nevora::Term c = env->convert(1);
    const Nevora::Term sum = env->sqr(x);
    const char* message = "Must provide a variable to set variable priority!";
    // A constant, a computed term and an empty handle all get the same message in the variable's
    // place. For the empty handle this shows that the variable check comes first, as elsewhere an
    // empty term has a message of its own.
    for (const Nevora::Term& notAVariable : {c, sum, Nevora::Term()}) {
        EXPECT_EQ(errorOf([&] { env->variable_priority(notAVariable, c); }), message);
        EXPECT_EQ(errorOf([&] { env->variable_block(notAVariable, c); }), message);
        EXPECT_EQ(errorOf([&] { env->variable_assignment_preference(notAVariable, c, c); }), message);
    }
    EXPECT_EQ(errorOf([&] { env->variable_priority(x, Nevora::Term()); }), "This term is empty.\n");
    EnvHandle other;
    const Nevora::Term foreign = other->continuous(0, 1);
    EXPECT_EQ(errorOf([&] { env->variable_block(foreign, c); }), "This term belongs to another environment.\n");
    // The subscript may create the entry it looks up, so this says that no hint was stored for x,
    // not that a list already existed.
    EXPECT_TRUE(env.impl().priorityTerms[static_cast<Nevora_Impl::VariableTerm*>(x.wrapper->mainTerm)].empty());
}

TEST(SearchSettingsHints, FirstHintGivesEveryVariableAList) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0, 1);
    const Nevora::Term y = env->ordinal(0, 4);
    const Nevora::Term z = env->categorical(0, 4);
    const Nevora::Term p = env->convert(2);
    const Nevora::Term b = env->convert(false);
    Nevora_Impl::Env& impl = env.impl();
    auto* vy = static_cast<Nevora_Impl::VariableTerm*>(y.wrapper->mainTerm);
    auto* vz = static_cast<Nevora_Impl::VariableTerm*>(z.wrapper->mainTerm);

    // The counters are set to 3 by hand so that the reset to 0 can be seen; left at their initial
    // value they would prove nothing.
    impl.priorityTermCount = 3;
    env->variable_priority(y, p);
    env->variable_priority(y, x);
    // The size is read before the subscripts below, which could add a missing key themselves. It
    // counts all three variables although only y has a hint; the constants p and b get no list.
    EXPECT_EQ(impl.priorityTerms.size(), 3u);
    EXPECT_EQ(impl.priorityTerms[vy], (std::vector<Nevora_Impl::TermWrapper*>{p.wrapper, x.wrapper}));
    EXPECT_EQ(impl.priorityTermCount, 0);

    impl.blockTermCount = 3;
    env->variable_block(z, b);
    EXPECT_EQ(impl.blockTerms.size(), 3u);
    EXPECT_EQ(impl.blockTerms[vz], std::vector<Nevora_Impl::TermWrapper*>{b.wrapper});
    EXPECT_EQ(impl.blockTermCount, 0);

    // A preference is stored in two parallel lists, value and condition, which must grow together:
    // position i of one belongs to position i of the other.
    env->variable_assignment_preference(z, p, b);
    EXPECT_EQ(impl.preferenceValues.size(), 3u);
    EXPECT_EQ(impl.preferenceConditions.size(), 3u);
    EXPECT_EQ(impl.preferenceValues[vz], std::vector<Nevora_Impl::TermWrapper*>{p.wrapper});
    EXPECT_EQ(impl.preferenceConditions[vz], std::vector<Nevora_Impl::TermWrapper*>{b.wrapper});
    EXPECT_TRUE(impl.preferenceValues[vy].empty());
}

TEST(SearchSettingsHints, CategoricalRemovalsAreRecordedInOrder) {
    EnvHandle env;
    const Nevora::Term a = env->categorical(0, 5);
    const Nevora::Term b = env->categorical(0, 5);
    const Nevora::Term c1 = env->convert(0);
    const Nevora::Term c2 = env->convert(1);
    env->remove_categorical(c1, a, 2);
    // The list form takes conditions, variables and values in parallel and appends one record per
    // position behind the record of the single call.
    env->remove_categorical({c2, c1}, {b, a}, {4, 5});
    const auto& records = env.impl().categoricalRemovals;
    // Must be an ASSERT: the loop below indexes three records and would read past the end if there
    // were fewer.
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::tuple<long, Nevora_Impl::TermWrapper*, Nevora_Impl::TermWrapper*>> expected{
        {2, a.wrapper, c1.wrapper}, {4, b.wrapper, c2.wrapper}, {5, a.wrapper, c1.wrapper}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].value, std::get<0>(expected[i]));
        EXPECT_EQ(records[i].variable, std::get<1>(expected[i]));
        EXPECT_EQ(records[i].condition, std::get<2>(expected[i]));
    }
}

TEST(SearchSettingsHints, RefusedRemovalListsRecordNothing) {
    EnvHandle env;
    const Nevora::Term a = env->categorical(0, 5);
    const Nevora::Term c = env->convert(0);
    // First the values are one short, then the conditions, so each length has to be compared with
    // the others. In the third call the lengths agree and only the second condition is empty; the
    // good first triple must not be recorded either.
    EXPECT_EQ(errorOf([&] { env->remove_categorical({c, c}, {a, a}, {1}); }),
              "Error in Env::Remove_categorical!\nVector sizes do not match\n");
    EXPECT_EQ(errorOf([&] { env->remove_categorical({c}, {a, a}, {1, 2}); }),
              "Error in Env::Remove_categorical!\nVector sizes do not match\n");
    EXPECT_EQ(errorOf([&] {
                  env->remove_categorical({c, Nevora::Term()}, {a, a}, {1, 2});
              }),
              "This term is empty.\n");
    EXPECT_EQ(errorOf([&] { env->remove_categorical(c, Nevora::Term(), 1); }), "This term is empty.\n");
    EXPECT_TRUE(env.impl().categoricalRemovals.empty());
}

// The handle still exists after end(), so calls reach the environment and must be refused there.
// The ended message has to come before the other checks: x is continuous, yet remove_categorical
// does not complain about its kind.
TEST(SearchSettingsEnded, EverySettingIsRefused) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0, 1);
    env->end();
    const std::string ended = "This environment has ended.\n";
    EXPECT_EQ(errorOf([&] { env->get_parameters(); }), ended);
    EXPECT_EQ(errorOf([&] { env->set_parameters(std::vector<double>{}); }), ended);
    EXPECT_EQ(errorOf([&] { env->set_restart_likelihood(0.5); }), ended);
    EXPECT_EQ(errorOf([&] { env->set_report(1.0, {x}, {"x"}); }), ended);
    EXPECT_EQ(errorOf([&] { env->write_solution("/tmp/never-written"); }), ended);
    EXPECT_EQ(errorOf([&] { env->variable_priority(x, x); }), ended);
    EXPECT_EQ(errorOf([&] { env->remove_categorical(x, x, 1); }), ended);
}

}  // namespace
}  // namespace api_tests
