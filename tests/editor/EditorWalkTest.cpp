// Every command and button in every state the editor can reach, with every answer to its
// dialogs: a walk over the states, checking each step against the model.

#include "EditorRunner.h"
#include "WalkPlan.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

using namespace editor_test;
using namespace editor_test::model;

struct WalkCase {
    const char* name;
    Views views;
    friend std::ostream& operator<<(std::ostream& os, const WalkCase& c) { return os << c.name; }
};

class EditorWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EditorWalk, EveryCommandInEveryStateWithEveryAnswer) {
    // The states to cover: where the same walk goes on the model alone, whose choices the live
    // walk takes for as long as it is where that run was.
    std::vector<PlannedStep> route;
    const WalkPlan planned = DryRun(GetParam().views, &route);
    WalkPlan walk(GetParam().views);
    walk.Follow(std::move(route));
    Runner runner;
    // The file dialogs start in the current folder; a small one keeps them quick.
    const QString old_dir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(runner.pictures.Path("")));
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    int editors = 0;
    while (!finished && !::testing::Test::HasFailure()) {
        CTarvioDlg dlg;
        ++editors;
        runner.Restart();
        Drive(dlg, [&] {
            runner.driver.Start();
            ExpectMatches(dlg, runner.model);
            while (!::testing::Test::HasFailure()) {
                const std::optional<Action> next = walk.Next(runner.model);
                if (!next) {
                    finished = true;
                    break;
                }
                const Model before = runner.model;
                SCOPED_TRACE("step " + std::to_string(walk.steps + 1) + ": " + Describe(*next) +
                             " in the state " + Describe(before));
                const bool closed = runner.Step(dlg, *next);
                walk.Ran(before, *next);
                if (closed)
                    break;
            }
            runner.driver.Stop();
        });
    }

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QDir::setCurrent(old_dir);
    std::printf("walk with %s: %zu states (the model's run: %zu), %d state x command x answer "
                "pairs, %d steps (%.1f %% travel, %d as planned), %d editors, %.1f s\n",
                GetParam().name, walk.done.size(), planned.done.size(), walk.Pairs(), walk.steps,
                100.0 - 100.0 * walk.Pairs() / std::max(walk.steps, 1), walk.followed, editors,
                seconds);
    EXPECT_TRUE(finished);
    // The states are: RGB, HSV and YCrCb with three channels or with one (after Threshold or
    // Edge Detection), and Gray; each loaded or after New; each changed or saved; with none, one
    // or more steps to undo and to redo, as far as they can be had together; each with a picture
    // copied or not; and, only at the start, no image. Those that the walk's route reaches, as its
    // run on the model alone says, are all covered, and no others, with every command and answer.
    std::vector<Key> covered, expected;
    for (const auto& [key, actions] : walk.done)
        covered.push_back(key);
    for (const auto& [key, actions] : planned.done)
        expected.push_back(key);
    EXPECT_EQ(covered, expected);
    EXPECT_EQ(walk.Pairs(), planned.Pairs());
}

INSTANTIATE_TEST_SUITE_P(Views, EditorWalk,
                         ::testing::Values(WalkCase{"NoViews", {false, false, false}},
                                           WalkCase{"Histogram", {true, false, false}},
                                           WalkCase{"History", {false, true, false}},
                                           WalkCase{"Information", {false, false, true}},
                                           WalkCase{"HistogramHistory", {true, true, false}},
                                           WalkCase{"HistogramInformation", {true, false, true}},
                                           WalkCase{"HistoryInformation", {false, true, true}},
                                           WalkCase{"AllViews", {true, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });
