// Every command and button in every state the editor can reach, with every answer to its
// dialogs: a walk over the states, checking each step against the model.

#include "EditorRunner.h"

#include <QDir>
#include <chrono>
#include <cstdio>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace editor_test;
using namespace editor_test::model;

namespace {

// The three view switches; each walk covers the states with one setting of them, so the
// eight walks can run side by side.
struct Views {
    bool histogram, history, info;
    bool Has(const Model& m) const {
        return m.histogram == histogram && m.history == history && m.info == info;
    }
};

class Walk {
public:
    explicit Walk(Views views) : m_views(views) {}

    Runner runner;
    // What was run in each of this walk's states, with the state it led to: where a command
    // leads can depend on more than the state shows (how many steps there are to undo beyond
    // two), so a command counts as tried once for every state it was seen to lead to.
    std::map<Key, std::set<std::pair<Action, Key>>> done;
    int steps = 0;

    // The next action: one not yet run in this state, else the first step towards the nearest
    // state that has one. Nothing once every reachable state is done.
    std::optional<Action> Next() {
        const Model& m = runner.model;
        std::vector<Action> untried = Untried(m);
        if (!untried.empty()) {
            m_route.clear();
            // Those that stay in this state first, so fewer steps go to coming back.
            for (const Action& a : untried)
                if (Predict(m, a).next.Key() == m.Key())
                    return a;
            return untried.front();
        }
        if (m_route.empty())
            m_route = RouteToUntried(m);
        if (m_route.empty())
            return std::nullopt;
        const Action a = m_route.front();
        m_route.pop_front();
        return a;
    }

    void Ran(const Model& before, const Action& a) {
        if (m_views.Has(before))
            done[before.Key()].insert({a, Predict(before, a).next.Key()});
        ++steps;
    }

private:
    std::vector<Action> Untried(const Model& m) {
        std::vector<Action> untried;
        if (!m_views.Has(m))
            return untried; // another walk's state: only passed through
        const auto tried = done.find(m.Key());
        for (const Action& a : Actions(m))
            if (tried == done.end() || !tried->second.count({a, Predict(m, a).next.Key()}))
                untried.push_back(a);
        return untried;
    }

    // Breadth first over states, each reached by the first way found to it.
    std::deque<Action> RouteToUntried(const Model& from) {
        std::map<Key, std::pair<Key, Action>> came_from;
        std::deque<Model> queue{from};
        std::set<Key> seen{from.Key()};
        while (!queue.empty()) {
            const Model m = queue.front();
            queue.pop_front();
            if (!Untried(m).empty()) {
                std::deque<Action> route;
                for (Key k = m.Key(); k != from.Key();) {
                    const auto& [previous, action] = came_from.at(k);
                    route.push_front(action);
                    k = previous;
                }
                return route;
            }
            for (const Action& a : Actions(m)) {
                const Model next = Predict(m, a).next;
                if (seen.insert(next.Key()).second) {
                    came_from.emplace(next.Key(), std::pair(m.Key(), a));
                    queue.push_back(next);
                }
            }
        }
        return {};
    }

    Views m_views;
    std::deque<Action> m_route;
};

} // namespace

struct WalkCase {
    const char* name;
    Views views;
    friend std::ostream& operator<<(std::ostream& os, const WalkCase& c) { return os << c.name; }
};

class EditorWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EditorWalk, EveryCommandInEveryStateWithEveryAnswer) {
    Walk walk(GetParam().views);
    // The file dialogs start in the current folder; a small one keeps them quick.
    const QString old_dir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(walk.runner.pictures.Path("")));
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    int editors = 0;
    while (!finished && !::testing::Test::HasFailure()) {
        CTarvioDlg dlg;
        ++editors;
        walk.runner.Restart();
        Drive(dlg, [&] {
            walk.runner.driver.Start();
            ExpectMatches(dlg, walk.runner.model);
            while (!::testing::Test::HasFailure()) {
                const std::optional<Action> next = walk.Next();
                if (!next) {
                    finished = true;
                    break;
                }
                const Model before = walk.runner.model;
                SCOPED_TRACE("step " + std::to_string(walk.steps + 1) + ": " + Describe(*next) +
                             " in the state " + Describe(before));
                const bool closed = walk.runner.Step(dlg, *next);
                walk.Ran(before, *next);
                if (closed)
                    break;
            }
            walk.runner.driver.Stop();
        });
    }

    int pairs = 0;
    for (const auto& [key, actions] : walk.done)
        pairs += int(actions.size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QDir::setCurrent(old_dir);
    std::printf(
        "walk with %s: %zu states, %d state x command x answer pairs, %d steps, %d editors, "
        "%.1f s\n",
        GetParam().name, walk.done.size(), pairs, walk.steps, editors, seconds);
    EXPECT_TRUE(finished);
    // RGB, HSV and YCrCb with three channels or with one (after Threshold or Edge Detection),
    // and Gray; each loaded or after New; each changed or saved; with none, one or more steps
    // to undo and to redo, as far as they can be had together: 82 in all, once the ways that
    // reach each are told apart by where they lead. Each again with a picture copied, and two
    // more that only Paste leads to: from HSV or YCrCb to blue-green-red and back with steps
    // to redo on both sides. No image only at the start.
    // States told apart only by history deeper than two steps (a saved picture with one step
    // to undo and two to redo, say) are met or not as the route happens to lead: with the
    // geometry commands the walk meets one such more, a saved picture copied with one step to
    // undo and two to redo. So these are the least it must meet.
    const bool start_state =
        !GetParam().views.histogram && !GetParam().views.history && !GetParam().views.info;
    EXPECT_GE(walk.done.size(), 82u + 84u + (start_state ? 1 : 0));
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
