#pragma once

// Where the state walk has to go, worked out from the model alone, and the order it goes in.

#include "EditorModel.h"

#include <algorithm>

#include <deque>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <vector>

namespace editor_test::model {

// The three view switches; each walk covers the states with one setting of them, so the
// eight walks can run side by side.
struct Views {
    bool histogram, history, info;
    bool Has(const Model& m) const {
        return m.histogram == histogram && m.history == history && m.info == info;
    }
};

// `m` with only what decides the states it can lead to: no names, plots or screen, and the
// positions numbered along the chain of steps, so models that differ in nothing else are equal.
inline Model Canonical(Model m) {
    m.blank_shown = false;
    m.hist_channel = 1;
    m.plot_shown = -1;
    m.plots_fresh = false;
    m.pasted = false; // only the information panel tells
    std::map<int, int> numbers;
    auto number = [&](int& p) { p = numbers.emplace(p, int(numbers.size())).first->second; };
    for (UndoStep& s : m.undo) {
        number(s.before);
        number(s.after);
    }
    number(m.position);
    for (auto s = m.redo.rbegin(); s != m.redo.rend(); ++s) {
        number(s->before);
        number(s->after);
    }
    for (std::vector<UndoStep>* steps : {&m.undo, &m.redo})
        for (UndoStep& s : *steps) {
            s.name.clear();
            s.show = s.refresh = s.menu = false;
            s.pasted_before = s.pasted_after = false;
        }
    const auto clean = numbers.find(m.clean);
    m.clean = clean == numbers.end() ? -1 : clean->second; // saved on a branch undone away
    m.next_position = int(numbers.size());
    return m;
}

inline std::size_t Depth(const Model& m) {
    return m.undo.size() + m.redo.size();
}

// Chains of steps this long reach every state there is: a state tells none, one or more steps
// apart each way, and what lies beyond that is only ever undone into view one step at a time.
// (Chains of 5 reach no other.)
inline constexpr std::size_t kChainDepth = 4;

// Every state of the walk with `views`, with every command and answer offered in it: all that
// the model can reach from the start through chains of steps up to `depth`. What is offered
// depends on the state alone, so none of this depends on a route.
//
// The views change nothing else, and once a picture is open any of them can be switched on or
// off: so the states of a walk are those with a picture, each with the walk's views, and, with
// all views off, the start with none.
inline std::map<Key, std::set<Action>> StatesToCover(Views views, std::size_t depth = kChainDepth) {
    std::map<Key, std::set<Action>> states;
    std::set<Model> seen{Canonical(Model{})};
    std::deque<Model> queue{Canonical(Model{})};
    while (!queue.empty()) {
        Model m = queue.front();
        queue.pop_front();
        const std::vector<Action> actions = Actions(m);
        for (const Action& a : actions) {
            if (!a.button &&
                (a.id == ID_VIEW_HISTOGRAM || a.id == ID_VIEW_HISTORY || a.id == ID_VIEW_INFO))
                continue;
            Model next = Canonical(Predict(m, a).next);
            if (Depth(next) <= depth && seen.insert(next).second)
                queue.push_back(std::move(next));
        }
        if (m.has_image || (!views.histogram && !views.history && !views.info)) {
            m.histogram = views.histogram;
            m.history = views.history;
            m.info = views.info;
            states[m.Key()].insert(actions.begin(), actions.end());
        }
    }
    return states;
}

// The walk's planner: which command to run next, from what the model says alone, so it can be run
// without windows too.
class WalkPlan {
public:
    explicit WalkPlan(Views views) : m_views(views) {}

    // What was run in each of this walk's states, with the state it led to: where a command
    // leads can depend on more than the state shows (how many steps there are to undo beyond
    // two), so a command counts as tried once for every state it was seen to lead to.
    std::map<Key, std::set<std::pair<Action, Key>>> done;
    int steps = 0;

    // The next action in `m`: one not yet run in this state, else the first step towards the
    // nearest state that has one. Nothing once every reachable state is done.
    std::optional<Action> Next(const Model& m) {
        std::vector<Action> untried = Untried(m);
        if (!untried.empty()) {
            m_route.clear();
            // Those that stay in this state first, so fewer steps go to coming back; then one
            // to a state with some left to try, so the step after is not travel either; closing
            // the editor last, as it leads back to the start.
            std::optional<Action> onward, leave, close;
            for (const Action& a : untried) {
                const Outcome out = Predict(m, a);
                if (out.next.Key() == m.Key())
                    return a;
                std::optional<Action>& slot = out.closes                   ? close
                                              : !Untried(out.next).empty() ? onward
                                                                           : leave;
                if (!slot)
                    slot = a;
            }
            return onward ? *onward : leave ? *leave : *close;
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

    int Pairs() const {
        int pairs = 0;
        for (const auto& [key, actions] : done)
            pairs += int(actions.size());
        return pairs;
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

// The whole walk on the model alone: the states it reaches and its steps.
inline WalkPlan DryRun(Views views) {
    WalkPlan plan(views);
    Model m;
    while (const std::optional<Action> a = plan.Next(m)) {
        plan.Ran(m, *a);
        m = Predict(m, *a).next;
    }
    return plan;
}

} // namespace editor_test::model
