#pragma once

// One table per dialog class: which handler serves a menu command, a button click, a
// slider's draw notification or a number box's change. Built once per class from member-function
// pointers.

#include <functional>
#include <vector>

namespace platform {

class Dialog;

// Handed to menu handlers when their command is chosen. Handlers may ignore it.
class CommandState {
public:
    explicit CommandState(int id) : m_id(id) {}
    int id() const { return m_id; }

private:
    int m_id;
};

// Handed to slider handlers with each draw notification.
struct NotifyHeader {
    int id_from;
    int code;
};
inline constexpr int NM_CUSTOMDRAW = -12;

class CommandTable {
public:
    enum class Kind { Menu, Click, SliderDraw, Change };

    struct Entry {
        Kind kind;
        int id;
        std::function<void(Dialog&, CommandState*, NotifyHeader*, long*)> call;
    };

    template <class D> static Entry OnMenu(int id, void (D::*handler)(CommandState*)) {
        return {Kind::Menu, id, [handler](Dialog& d, CommandState* s, NotifyHeader*, long*) {
                    (static_cast<D&>(d).*handler)(s);
                }};
    }
    template <class D> static Entry OnClicked(int id, void (D::*handler)()) {
        return {Kind::Click, id, [handler](Dialog& d, CommandState*, NotifyHeader*, long*) {
                    (static_cast<D&>(d).*handler)();
                }};
    }
    // A number box's value changed, by typing or by its arrows.
    template <class D> static Entry OnChange(int id, void (D::*handler)()) {
        return {Kind::Change, id, [handler](Dialog& d, CommandState*, NotifyHeader*, long*) {
                    (static_cast<D&>(d).*handler)();
                }};
    }
    template <class D> static Entry OnSliderDraw(int id, void (D::*handler)(NotifyHeader*, long*)) {
        return {Kind::SliderDraw, id,
                [handler](Dialog& d, CommandState*, NotifyHeader* n, long* r) {
                    (static_cast<D&>(d).*handler)(n, r);
                }};
    }

    CommandTable() = default;
    CommandTable(std::initializer_list<Entry> entries) : m_entries(entries) {}

    void Add(Entry entry) { m_entries.push_back(std::move(entry)); }

    const Entry* Find(Kind kind, int id) const {
        for (const Entry& e : m_entries)
            if (e.kind == kind && e.id == id)
                return &e;
        return nullptr;
    }

private:
    std::vector<Entry> m_entries;
};

} // namespace platform
