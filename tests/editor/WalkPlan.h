#pragma once

// Where the state walk has to go, worked out from the model alone, and the order it goes in.

#include "EditorModel.h"

#include <algorithm>

#include <deque>
#include <map>
#include <optional>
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

// One step of the planner's run on the model alone: the state it was taken in, and the action.
struct PlannedStep {
    Model before;
    Action action;
};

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
    int followed = 0; // steps whose choice was taken from the model's run

    // The next action in `m`: one not yet run in this state, else the first step towards the
    // nearest state that has one. Nothing once every reachable state is done.
    std::optional<Action> Next(const Model& m) {
        // While the walk is where the model's run was, that run's choice is the one this plan
        // would make, without working it out again; off it, the plan goes on by itself.
        if (m_follow < m_planned.size()) {
            if (m_planned[m_follow].before == m) {
                ++followed;
                return m_planned[m_follow++].action;
            }
            m_follow = m_planned.size();
        }
        // Those that stay in this state first, so fewer steps go to coming back; then one to a
        // state with some left to try, so the step after is not travel either; closing the
        // editor last, as it leads back to the start. Each outcome is predicted once, and where
        // one leads is looked at only while no onward step has been found.
        std::optional<Action> onward, leave, close;
        if (m_views.Has(m)) {
            const auto tried = done.find(m.Key());
            for (const Action& a : Actions(m)) {
                const Outcome out = Predict(m, a);
                if (tried != done.end() && tried->second.count({a, out.next.Key()}))
                    continue;
                if (out.next.Key() == m.Key()) {
                    m_route.clear();
                    return a;
                }
                if (onward)
                    continue;
                if (out.closes) {
                    if (!close)
                        close = a;
                } else if (HasUntried(out.next)) {
                    onward = a;
                } else if (!leave) {
                    leave = a;
                }
            }
        }
        if (onward || leave || close) {
            m_route.clear();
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

    // Takes the choices of a run of this plan on the model alone, made with the same views.
    void Follow(std::vector<PlannedStep> planned) {
        m_planned = std::move(planned);
        m_follow = 0;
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
    bool HasUntried(const Model& m) const {
        if (!m_views.Has(m))
            return false; // another walk's state: only passed through
        const auto tried = done.find(m.Key());
        if (tried == done.end())
            return !Actions(m).empty();
        for (const Action& a : Actions(m))
            if (!tried->second.count({a, Predict(m, a).next.Key()}))
                return true;
        return false;
    }

    // Breadth first over states, each reached by the first way found to it. A state's own
    // actions are predicted once, both to see whether one is untried and to go on from it.
    std::deque<Action> RouteToUntried(const Model& from) {
        std::map<Key, std::pair<Key, Action>> came_from;
        std::deque<Model> queue{from};
        std::set<Key> seen{from.Key()};
        const auto route_to = [&](Key k) {
            std::deque<Action> route;
            while (k != from.Key()) {
                const auto& [previous, action] = came_from.at(k);
                route.push_front(action);
                k = previous;
            }
            return route;
        };
        while (!queue.empty()) {
            const Model m = std::move(queue.front());
            queue.pop_front();
            const bool ours = m_views.Has(m);
            const auto tried = ours ? done.find(m.Key()) : done.end();
            const std::vector<Action> actions = Actions(m);
            if (ours && tried == done.end() && !actions.empty())
                return route_to(m.Key());
            for (const Action& a : actions) {
                Model next = Predict(m, a).next;
                if (ours && !tried->second.count({a, next.Key()}))
                    return route_to(m.Key());
                if (seen.insert(next.Key()).second) {
                    came_from.emplace(next.Key(), std::pair(m.Key(), a));
                    queue.push_back(std::move(next));
                }
            }
        }
        return {};
    }

    Views m_views;
    std::deque<Action> m_route;
    std::vector<PlannedStep> m_planned;
    std::size_t m_follow = 0;
};

// The whole walk on the model alone: the states it reaches and its steps, each step kept in
// `steps` if given.
inline WalkPlan DryRun(Views views, std::vector<PlannedStep>* steps = nullptr) {
    WalkPlan plan(views);
    Model m;
    while (const std::optional<Action> a = plan.Next(m)) {
        if (steps)
            steps->push_back({m, *a});
        plan.Ran(m, *a);
        m = Predict(m, *a).next;
    }
    return plan;
}

} // namespace editor_test::model
