#pragma once

// The entries that Undo and Redo walk through. Each entry keeps the image on its other side,
// sharing its buffer: the image before it while it can be undone, the image after it once
// undone. An entry undone by an exact inverse keeps no pixels and runs that instead. The
// pixels the entries keep are capped in bytes; the oldest entry goes first, the newest stays.
// Beside them it keeps what each entry made, as a recipe's step, for as long as the picture is
// open: an entry dropped for its pixels still counts in the recipe.

#include "batch/Recipe.h"
#include "dialogs/ImageMode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Where the picture came from, for the entries that replace the picture as a whole.
struct PictureSource;

// The image and mode that an entry leaves or restores, and the picture's source where the entry
// changes it (none: the source stays as it is).
struct ImageState {
    cv::Mat image;
    ImageMode mode;
    std::shared_ptr<const PictureSource> source = {};
};

// What an entry made: its name, and its step where it can be made again on another picture.
struct MadeStep {
    std::string name;
    std::optional<RecipeStep> step;
};

class EditHistory {
public:
    // Gives the image on the other side of an entry from the image on this side, exactly.
    using Inverse = std::function<cv::Mat(const cv::Mat&)>;

    struct Entry {
        std::string name;       // "Brightness": the menu reads "Undo Brightness"
        ImageState other;       // the state on the other side; no pixels for an inverse
        Inverse inverse;        // set for an entry undone by an exact inverse
        Inverse redo;           // with it, redoes the entry; empty: `inverse` redoes it too
        unsigned follow_up = 0; // what the command refreshed, for Undo and Redo to do alike
        std::uint64_t bytes = 0;
        std::uint64_t before = 0, after = 0; // the positions on either side
    };

    explicit EditHistory(std::uint64_t cap_bytes = DefaultCap());

    // One eighth of the physical memory, or TARVIO_UNDO_MEMORY_MB megabytes when that is set.
    static std::uint64_t DefaultCap();
    void SetCap(std::uint64_t cap_bytes);
    std::uint64_t Cap() const { return m_cap; }

    // Starts over with no entries at a clean position, as after Open and New.
    void Reset();
    // Records an entry that replaced `before` by `after` and forgets every entry that was undone.
    // `step` is what it made, if that can be made again on another picture.
    void Push(std::string name, ImageState before, const cv::Mat& after, unsigned follow_up = 0,
              Inverse inverse = {}, Inverse redo = {}, std::optional<RecipeStep> step = {});

    const Entry* NextUndo() const { return m_undo.empty() ? nullptr : &m_undo.back(); }
    const Entry* NextRedo() const { return m_redo.empty() ? nullptr : &m_redo.back(); }
    // The state that undoing (or redoing) the next entry gives from `current`. Changes nothing.
    ImageState UndoTarget(const ImageState& current) const;
    ImageState RedoTarget(const ImageState& current) const;
    // Moves the next entry across once its target has become the current state; the entry keeps
    // `previous`, the state it replaced.
    void Undone(ImageState previous);
    void Redone(ImageState previous);

    // The pictures are unchanged since they were last opened or saved.
    bool IsClean() const { return m_position == m_clean; }
    void MarkClean() { m_clean = m_position; }

    // What was made since the last Reset up to the current position, oldest first: the entries
    // Undo would take back, and those before them dropped for their pixels.
    std::span<const MadeStep> Steps() const { return std::span(m_made).first(m_made_count); }

    std::uint64_t Bytes() const { return m_bytes; }
    std::size_t UndoCount() const { return m_undo.size(); }
    std::size_t RedoCount() const { return m_redo.size(); }
    // Forgets every entry and frees their pixels at once, for memory that is needed now. False
    // if there was no entry.
    bool DropAll();

private:
    static std::uint64_t BytesOf(const Entry& entry, const cv::Mat& beside);
    void Trim();
    // Moves the next entry of `from` onto `to`, keeping `previous`, the state it leaves.
    void Cross(std::vector<Entry>& from, std::vector<Entry>& to, ImageState previous,
               bool forwards);
    // Frees the pixels of forgotten entries on a thread of their own, so that a large buffer
    // does not hold up the window.
    static void Release(std::vector<Entry> entries);

    std::vector<Entry> m_undo; // oldest first
    std::vector<Entry> m_redo; // the next to redo last
    std::uint64_t m_cap;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_clean = 0;
    std::uint64_t m_next_position = 1;
    // What every entry made, those undone after the first m_made_count.
    std::vector<MadeStep> m_made;
    std::size_t m_made_count = 0;
};
