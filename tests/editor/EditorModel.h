#pragma once

// What the editor should look like after any command: a small model of its flags, views and
// screen, and the commands a user can choose in each state with each way of answering their
// dialogs. Used by the walk over every state and by the random soak.

#include "EditorFixture.h"
#include "editor/RecentFiles.h"

#include <algorithm>
#include <array>
#include <compare>
#include <string>
#include <tuple>
#include <vector>

namespace editor_test::model {

enum class Mode { None, Bgr, Gray, Hsv, Ycrcb };

// One step of Undo and Redo: the command's name, the image's mode and channels on either side,
// its follow-up steps and the positions on either side.
struct UndoStep {
    std::string name;
    Mode mode_before, mode_after;
    int channels_before, channels_after;
    bool show, refresh, menu;
    int before, after;
    bool pasted_before = false, pasted_after = false; // the picture on that side was pasted
    int file_before = 0, file_after = 0;              // and its file on that side (Model::file)
    bool exact = false; // undone by an exact inverse, which keeps the picture's source as it is
    auto operator<=>(const UndoStep&) const = default;
};

struct Model {
    bool has_image = false; // m_image holds pixels
    bool loaded = false;
    Mode mode = Mode::None;
    int channels = 0;
    bool histogram = false, history = false, info = false;
    bool modified = false;
    bool blank_shown = true; // the image frame shows the blank picture
    int hist_channel = 1;
    int plot_shown = -1;              // index of the stored plot on screen; -1: the blank plot
    bool plots_fresh = false;         // the stored plots are those of the current image
    std::vector<UndoStep> undo, redo; // the next to take last
    int position = 0, clean = 0, next_position = 1;
    bool clipboard = false; // the clipboard holds a picture, copied by this editor
    bool pasted = false;    // the current picture was pasted, so has no file
    // The picture's file: 0 the test picture, k the k-th file saved, which the walk deletes at
    // once, kNoFile none (a picture whose state was set by hand). A save under another name
    // gives the picture that file.
    static constexpr int kNoFile = -1;
    int file = 0;
    int saves = 0;
    std::vector<int> recent; // File > Recent Files, newest first, as files above

    // What decides which commands are offered and what they lead to. Of the steps, whether
    // there are none, one or more to take each way: two deep is as deep as behaviour differs.
    auto Key() const {
        return std::tuple(has_image, loaded, mode, channels, histogram, history, info, modified,
                          std::min<std::size_t>(undo.size(), 2),
                          std::min<std::size_t>(redo.size(), 2), clipboard);
    }
    auto operator<=>(const Model&) const = default;
};

using Key = decltype(Model().Key());

inline const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Bgr:
        return "RGB";
    case Mode::Gray:
        return "Gray";
    case Mode::Hsv:
        return "HSV";
    case Mode::Ycrcb:
        return "YCrCb";
    default:
        return "none";
    }
}

inline std::string Describe(const Model& m) {
    if (!m.has_image)
        return "no image";
    std::string s = std::string(m.loaded ? "loaded " : "after New ") + ModeName(m.mode) + "/" +
                    std::to_string(m.channels) + "ch";
    if (m.histogram)
        s += " +histogram";
    if (m.history)
        s += " +history";
    if (m.info)
        s += " +info";
    if (m.modified)
        s += " modified";
    if (!m.undo.empty())
        s += " +undo";
    if (!m.redo.empty())
        s += " +redo";
    if (m.clipboard)
        s += " +clipboard";
    if (m.pasted)
        s += " pasted";
    return s;
}

// The availability table, row by row: loaded and mode give Save, the four mode commands,
// Equalize, the other image commands and the View items.
struct Availability {
    bool save, grayscale, hsv, ycrcb, rgb, equalize, others, views;
};

inline Availability AvailabilityOf(bool loaded, Mode mode) {
    constexpr bool E = true, G = false;
    if (loaded) {
        switch (mode) {
        case Mode::Bgr:
            return {E, E, E, E, E, G, E, E};
        case Mode::Gray:
            return {E, E, G, G, G, E, E, E};
        case Mode::Hsv:
        case Mode::Ycrcb:
            return {E, G, G, G, E, G, E, E};
        default:
            break;
        }
    } else {
        switch (mode) {
        case Mode::Bgr:
            return {G, E, E, E, E, G, G, G};
        case Mode::Gray:
            return {G, G, G, G, G, E, G, G};
        default:
            break;
        }
    }
    return {G, G, G, G, G, G, G, G};
}

// An edit command is offered by the class its row gives.
inline bool Offers(const Availability& a, Offered offered) {
    switch (offered) {
    case Offered::Grayscale:
        return a.grayscale;
    case Offered::ColourSpace:
        return a.hsv; // YCrCb is offered alike
    case Offered::Rgb:
        return a.rgb;
    case Offered::Equalize:
        return a.equalize;
    case Offered::Colour: // loaded, in blue-green-red only
        return a.hsv && a.others;
    case Offered::Tone: // loaded, in blue-green-red or gray
        return a.others && a.grayscale;
    case Offered::WithImage:
        break;
    }
    return a.others;
}

inline bool Enabled(const Model& m, int command) {
    const Availability a = AvailabilityOf(m.loaded, m.mode);
    if (const EditCommand* row = FindEditCommand(command))
        return Offers(a, row->offered);
    switch (command) {
    case ID_FILE_OPEN:
    case ID_FILE_NEW:
    case ID_FILE_EXIT:
    // A recipe can come from a file, so it is offered also without an image.
    case ID_FILE_APPLY_OTHERS:
    case ID_HELP_HELP:
    case ID_HELP_AUTHOR:
        return true;
    case ID_FILE_SAVE:
        return a.save;
    case ID_FILE_SAVE_RECIPE:
        return m.loaded && !m.undo.empty();
    case ID_EDIT_UNDO:
        return !m.undo.empty();
    case ID_EDIT_REDO:
        return !m.redo.empty();
    case ID_EDIT_PASTE:
        return m.clipboard;
    // No selection outlives a step of the walk: Select All is run with Deselect or Crop after it.
    case ID_IMAGE_CROP:
    case ID_EDIT_REDACT:
    case ID_EDIT_DESELECT:
        return false;
    case ID_VIEW_INFO:
    case ID_VIEW_HISTOGRAM:
    case ID_VIEW_HISTORY:
        return a.views;
    case ID_FILE_RECENT:
    case ID_FILE_RECENT_FIRST:
        // Each editor starts with no recent files; the pictures opened and saved come first.
        return !m.recent.empty();
    // The walk's folder holds "notes.png" before the test picture and the saved files, and
    // nothing after them.
    case ID_FILE_NEXT_PICTURE:
        return false;
    case ID_FILE_PREVIOUS_PICTURE:
        return m.loaded && !m.pasted && m.file != Model::kNoFile;
    case ID_FILE_PRINT:
    case ID_VIEW_FULL_SCREEN:
        return a.views;
    default:
        return a.others;
    }
}

inline bool ButtonEnabled(const Model& m, int button) {
    return button == IDC_SAVE ? AvailabilityOf(m.loaded, m.mode).save : true;
}

enum class Answer {
    None,               // no dialog, or only a box with one button
    Ok,                 // the preview dialog
    Cancel,             // the preview dialog, or the file dialog
    File,               // the open dialog: the test picture
    BadFile,            // the open dialog: a file that is no image
    FileThenCancel,     // the save dialog: a name, then Cancel in Save Option
    FileThenOk,         // the save dialog: a name, then OK in Save Option
    Keep,               // the question about unsaved changes: Cancel
    Discard,            // the question about unsaved changes: Discard
    SaveThenOk,         // the question: Save, then a name and OK in Save Option
    DiscardThenFile,    // Open over changes: Discard, then the test picture
    DiscardThenCancel,  // Open over changes: Discard, then Cancel in the open dialog
    DiscardThenBadFile, // Open over changes: Discard, then a file that is no image
};

struct Action {
    bool button = false;
    int id = 0;
    Answer answer = Answer::None;
    auto operator<=>(const Action&) const = default;
};

inline const char* CommandName(bool button, int id) {
    if (button) {
        switch (id) {
        case IDC_OPEN:
            return "Open button";
        case IDC_SAVE:
            return "Save button";
        case IDC_EXIT:
            return "Exit button";
        case IDC_HIST_PREV:
            return "<< button";
        case IDC_HIST_NEXT:
            return ">> button";
        }
        return "?";
    }
    switch (id) {
    case ID_FILE_OPEN:
        return "File>Open";
    case ID_FILE_NEW:
        return "File>New";
    case ID_FILE_SAVE:
        return "File>Save";
    case ID_FILE_EXIT:
        return "File>Exit";
    case ID_FILE_RECENT_FIRST:
        return "File>Recent Files>1";
    case ID_FILE_NEXT_PICTURE:
        return "File>Next Picture";
    case ID_FILE_PREVIOUS_PICTURE:
        return "File>Previous Picture";
    case ID_FILE_PRINT:
        return "File>Print";
    case ID_FILE_SAVE_RECIPE:
        return "File>Save Edits as Recipe";
    case ID_FILE_APPLY_OTHERS:
        return "File>Apply to Other Pictures";
    case ID_VIEW_FULL_SCREEN:
        return "View>Full Screen";
    case ID_EDIT_UNDO:
        return "Edit>Undo";
    case ID_EDIT_REDO:
        return "Edit>Redo";
    case ID_EDIT_COPY:
        return "Edit>Copy";
    case ID_EDIT_PASTE:
        return "Edit>Paste";
    case ID_EDIT_SELECT_ALL:
        return "Edit>Select All, Deselect";
    case ID_EDIT_DESELECT:
        return "Edit>Deselect";
    case ID_IMAGE_CROP:
        return "Edit>Select All, Crop to Selection";
    case ID_EDIT_REDACT:
        return "Edit>Select All, Redact Selection, Deselect";
    case ID_MODE_GRAYSCALE:
        return "Grayscale";
    case ID_MODE_HSV:
        return "HSV Color";
    case ID_MODE_YCRCB:
        return "YCrCb Color";
    case ID_MODE_RGB:
        return "RGB Color";
    case ID_ADJUST_BRIGHTNESS:
        return "Brightness";
    case ID_ADJUST_CONTRAST:
        return "Contrast";
    case ID_ADJUST_INVERT:
        return "Invert";
    case ID_ADJUST_THRESHOLD:
        return "Threshold";
    case ID_ADJUST_EQUALIZE:
        return "Equalize";
    case ID_ADJUST_AUTO_LEVELS:
        return "Auto Levels";
    case ID_ADJUST_LEVELS:
        return "Levels";
    case ID_ADJUST_CURVES:
        return "Curves";
    case ID_ADJUST_HUE_SATURATION:
        return "Hue / Saturation";
    case ID_ADJUST_WHITE_BALANCE:
        return "White Balance";
    case ID_ADJUST_AUTO_WHITE_BALANCE:
        return "Auto White Balance";
    case ID_ROTATE_180:
        return "Rotate 180";
    case ID_ROTATE_90CW:
        return "Rotate 90 CW";
    case ID_ROTATE_90CCW:
        return "Rotate 90 CCW";
    case ID_IMAGE_FLIP_HORIZONTAL:
        return "Flip Horizontal";
    case ID_IMAGE_FLIP_VERTICAL:
        return "Flip Vertical";
    case ID_ROTATE_ARBITRARY:
        return "Arbitrary";
    case ID_IMAGE_SIZE:
        return "Image Size";
    case ID_IMAGE_SCALE:
        return "Scale Image";
    case ID_IMAGE_STRAIGHTEN:
        return "Straighten";
    case ID_EDIT_SELECT_SIZE:
        return "Edit>Select Size";
    case ID_EDIT_RATIO_FREE:
        return "Edit>Selection Ratio>Free";
    case ID_EDIT_RATIO_ORIGINAL:
        return "Edit>Selection Ratio>Original";
    case ID_EDIT_RATIO_1_1:
        return "Edit>Selection Ratio>1:1";
    case ID_EDIT_RATIO_4_3:
        return "Edit>Selection Ratio>4:3";
    case ID_EDIT_RATIO_3_2:
        return "Edit>Selection Ratio>3:2";
    case ID_EDIT_RATIO_16_9:
        return "Edit>Selection Ratio>16:9";
    case ID_EDIT_RATIO_5_4:
        return "Edit>Selection Ratio>5:4";
    case ID_EDIT_RATIO_PORTRAIT:
        return "Edit>Selection Ratio>Portrait";
    case ID_FILTER_BLUR:
        return "Blur";
    case ID_FILTER_SHARPEN:
        return "Sharpen";
    case ID_FILTER_NOISE:
        return "Noise";
    case ID_FILTER_DISTORT:
        return "Distort";
    case ID_FILTER_EDGE:
        return "Edge Detection";
    case ID_VIEW_INFO:
        return "View>Image Information";
    case ID_VIEW_HISTOGRAM:
        return "View>Histogram";
    case ID_VIEW_HISTORY:
        return "View>History";
    case ID_VIEW_ZOOM_IN:
        return "View>Zoom In";
    case ID_VIEW_ZOOM_OUT:
        return "View>Zoom Out";
    case ID_VIEW_ACTUAL_PIXELS:
        return "View>Actual Pixels";
    case ID_VIEW_FIT_WINDOW:
        return "View>Fit in Window";
    case ID_HELP_HELP:
        return "Help";
    case ID_HELP_AUTHOR:
        return "Author";
    }
    return "?";
}

inline std::string Describe(const Action& a) {
    static const char* const kAnswers[] = {"",
                                           " (OK)",
                                           " (Cancel)",
                                           " (file)",
                                           " (not an image)",
                                           " (file, Cancel)",
                                           " (file, OK)",
                                           " (Cancel)",
                                           " (Discard)",
                                           " (Save, file, OK)",
                                           " (Discard, file)",
                                           " (Discard, Cancel)",
                                           " (Discard, not an image)"};
    return std::string(CommandName(a.button, a.id)) + kAnswers[int(a.answer)];
}

inline bool IsPreviewed(int id) {
    switch (id) {
    case ID_ADJUST_BRIGHTNESS:
    case ID_ADJUST_CONTRAST:
    case ID_ADJUST_THRESHOLD:
    case ID_ROTATE_ARBITRARY:
    case ID_IMAGE_SIZE:
    case ID_IMAGE_SCALE:
    case ID_IMAGE_STRAIGHTEN:
    case ID_FILTER_BLUR:
    case ID_FILTER_NOISE:
    case ID_FILTER_DISTORT:
    case ID_FILTER_EDGE:
    case ID_ADJUST_LEVELS:
    case ID_ADJUST_CURVES:
    case ID_ADJUST_HUE_SATURATION:
    case ID_ADJUST_WHITE_BALANCE:
    case ID_FILTER_SHARPEN:
        return true;
    default:
        return false;
    }
}

// The caption of a previewed command's dialog: the preview dialog's, or one of its own.
inline const char* PreviewCaption(int id) {
    switch (id) {
    case ID_ADJUST_LEVELS:
        return "Levels";
    case ID_ADJUST_CURVES:
        return "Curves";
    case ID_IMAGE_SCALE:
        return "Scale Image";
    case ID_ADJUST_WHITE_BALANCE:
        return "White Balance";
    default:
        return "Image Preview";
    }
}

inline std::vector<Answer> AnswersOf(const Model& m, bool button, int id) {
    const bool open = button ? id == IDC_OPEN : id == ID_FILE_OPEN;
    const bool save = button ? id == IDC_SAVE : id == ID_FILE_SAVE;
    const bool exit = button ? id == IDC_EXIT : id == ID_FILE_EXIT;
    if (open && m.modified)
        return {Answer::Keep, Answer::DiscardThenFile, Answer::DiscardThenCancel,
                Answer::DiscardThenBadFile};
    if (open)
        return {Answer::File, Answer::Cancel, Answer::BadFile};
    // A recent picture opens at once, once the question about changes is answered.
    // A saved file the walk deleted is refused before anything is asked.
    if (!button && id == ID_FILE_RECENT_FIRST)
        return m.modified && !m.recent.empty() && m.recent.front() == 0
                   ? std::vector{Answer::Keep, Answer::Discard}
                   : std::vector{Answer::None};
    if (!button && (id == ID_FILE_PRINT || id == ID_FILE_SAVE_RECIPE || id == ID_FILE_APPLY_OTHERS))
        return {Answer::Cancel};
    if (save)
        return {Answer::Cancel, Answer::FileThenCancel, Answer::FileThenOk};
    if (exit || (!button && id == ID_FILE_NEW))
        return m.modified ? std::vector{Answer::Keep, Answer::Discard, Answer::SaveThenOk}
                          : std::vector{Answer::None};
    if (!button && IsPreviewed(id))
        return {Answer::Ok, Answer::Cancel};
    // A selection typed is not kept past a step of the walk; the tests of the selection try OK.
    if (!button && id == ID_EDIT_SELECT_SIZE)
        return {Answer::Cancel};
    return {Answer::None};
}

inline constexpr std::array kButtons{IDC_OPEN, IDC_SAVE, IDC_EXIT, IDC_HIST_PREV, IDC_HIST_NEXT};

// Every command and button the user can choose in `m`, with every way of answering it.
inline std::vector<Action> Actions(const Model& m) {
    std::vector<Action> actions;
    // Stepping through the folder and full screen are not walked: the one leaves the walk's
    // pictures, the other only the window's look; their own tests cover them.
    for (const int id : kAllCommands)
        if (Enabled(m, id) && id != ID_FILE_NEXT_PICTURE && id != ID_FILE_PREVIOUS_PICTURE &&
            id != ID_VIEW_FULL_SCREEN)
            for (const Answer answer : AnswersOf(m, false, id))
                actions.push_back({false, id, answer});
    // Crop and Redact run on a selection of the whole picture, made by Select All just before.
    if (Enabled(m, ID_EDIT_SELECT_ALL)) {
        actions.push_back({false, ID_IMAGE_CROP, Answer::None});
        actions.push_back({false, ID_EDIT_REDACT, Answer::None});
    }
    if (Enabled(m, ID_FILE_RECENT_FIRST))
        for (const Answer answer : AnswersOf(m, false, ID_FILE_RECENT_FIRST))
            actions.push_back({false, ID_FILE_RECENT_FIRST, answer});
    for (const int id : kButtons)
        if (ButtonEnabled(m, id))
            for (const Answer answer : AnswersOf(m, true, id))
                actions.push_back({true, id, answer});
    return actions;
}

struct ExpectedModal {
    std::string caption;
    std::string text_start; // for a box: how its text begins
    bool box = false;
};

struct Outcome {
    Model next;
    std::vector<ExpectedModal> modals;
    const char* history = nullptr; // the line logged, if any
    bool closes = false;
    bool writes = false;        // a file is saved
    bool changes_image = false; // a new current image, else m_image and m_display stay
};

// What `action` does in `m`, with its history line whether or not the history is on.
inline Outcome PredictWithLine(const Model& m, const Action& action) {
    Outcome out{m, {}, nullptr, false, false};
    Model& n = out.next;
    const int id = action.id;
    const Answer answer = action.answer;
    auto error = [&](const std::string& text_start) {
        out.modals.push_back({"Errors", text_start, true});
    };
    auto settle = [&] { n.modified = n.position != n.clean; };
    auto add_recent = [&](int file) {
        std::erase(n.recent, file);
        n.recent.insert(n.recent.begin(), file);
        if (n.recent.size() > kRecentFilesMax)
            n.recent.resize(kRecentFilesMax);
    };
    // A save under a new name: the picture is now that file.
    auto saved = [&] {
        n.clean = n.position;
        n.pasted = false;
        n.file = ++n.saves;
        add_recent(n.file);
        settle();
        out.writes = true;
    };
    auto start_over = [&] {
        n.undo.clear();
        n.redo.clear();
        n.position = n.clean = n.next_position++;
        settle();
    };
    // A successful edit, one step named `name`: the new image is shown (if `show`), the plots
    // refreshed (if `refresh`), the whole menu refreshed (if `menu`). `n` has the new mode and
    // channels already.
    auto edited = [&](const char* name, const char* line, bool show, bool refresh,
                      bool menu = false) {
        n.undo.push_back({name, m.mode, n.mode, m.channels, n.channels, show, refresh, menu,
                          m.position, n.next_position, m.pasted, n.pasted, m.file, n.file,
                          FindEditCommand(id) && FindEditCommand(id)->inverse != 0});
        n.redo.clear();
        n.position = n.next_position++;
        settle();
        if (show)
            n.blank_shown = false;
        if (refresh && n.histogram)
            n.plot_shown = 0;
        n.plots_fresh = refresh && n.histogram;
        out.history = line;
        out.changes_image = true;
    };
    // The question about unsaved changes before Open, New and closing; false if the command
    // goes no further.
    auto asked = [&]() {
        if (!m.modified)
            return true;
        out.modals.push_back({"Tarvio", "The changes to", true});
        if (answer == Answer::Keep)
            return false;
        if (answer == Answer::SaveThenOk) {
            out.modals.push_back({"Save As", {}, false});
            out.modals.push_back({"Save Option", {}, false});
            saved();
        }
        return true;
    };

    if (action.button) {
        switch (id) {
        case IDC_HIST_PREV:
        case IDC_HIST_NEXT:
            n.hist_channel = std::clamp(m.hist_channel + (id == IDC_HIST_PREV ? -1 : 1), 0, 2);
            if (n.histogram)
                n.plot_shown = n.hist_channel;
            return out;
        default:
            break;
        }
    }
    // File > Recent Files > 1 opens the picture at once, as the open dialog does.
    const bool recent = !action.button && id == ID_FILE_RECENT_FIRST;
    const bool open = recent || (action.button ? id == IDC_OPEN : id == ID_FILE_OPEN);
    const bool save = action.button ? id == IDC_SAVE : id == ID_FILE_SAVE;
    const bool exit = action.button ? id == IDC_EXIT : id == ID_FILE_EXIT;
    if (recent && m.recent.front() != 0) {
        // The saved file is gone: it is taken off the list.
        error("\"");
        n.recent.erase(n.recent.begin());
        return out;
    }
    if (open) {
        if (!asked())
            return out;
        if (!recent)
            out.modals.push_back({"Load Image", {}, false});
        if (answer == Answer::BadFile || answer == Answer::DiscardThenBadFile) {
            error("Could not open");
        } else if (answer == Answer::File || answer == Answer::DiscardThenFile || recent) {
            n.has_image = n.loaded = true;
            n.mode = Mode::Bgr;
            n.channels = 3;
            n.pasted = false;
            n.file = 0;
            add_recent(0);
            start_over();
            n.blank_shown = false;
            if (n.histogram)
                n.plot_shown = 0;
            n.plots_fresh = n.histogram;
            out.history = action.button ? "Load Image" : "Open Image";
            out.changes_image = true;
        }
        return out;
    }
    if (save) {
        out.modals.push_back({"Save As", {}, false});
        if (answer != Answer::Cancel)
            out.modals.push_back({"Save Option", {}, false});
        if (answer == Answer::FileThenOk)
            saved();
        return out;
    }
    if (exit) {
        if (asked()) {
            out.closes = true;
            out.next = Model{};
        }
        return out;
    }
    if (!action.button && (id == ID_EDIT_UNDO || id == ID_EDIT_REDO)) {
        const bool undo = id == ID_EDIT_UNDO;
        UndoStep step = undo ? m.undo.back() : m.redo.back();
        // The step keeps the picture's source it leaves, which a save may have changed.
        if (undo) {
            step.pasted_after = m.pasted;
            step.file_after = m.file;
        } else {
            step.pasted_before = m.pasted;
            step.file_before = m.file;
        }
        (undo ? n.undo : n.redo).pop_back();
        (undo ? n.redo : n.undo).push_back(step);
        n.mode = undo ? step.mode_before : step.mode_after;
        n.channels = undo ? step.channels_before : step.channels_after;
        n.position = undo ? step.before : step.after;
        if (!step.exact) {
            n.pasted = undo ? step.pasted_before : step.pasted_after;
            n.file = undo ? step.file_before : step.file_after;
        }
        settle();
        if (step.show)
            n.blank_shown = false;
        if (step.refresh && n.histogram) {
            n.plot_shown = 0;
            n.plots_fresh = true;
        } else {
            n.plots_fresh = false; // the plots of whichever image drew them last
        }
        out.history = undo ? "Undo" : "Redo";
        out.changes_image = true;
        return out;
    }
    if (id == ID_ADJUST_WHITE_BALANCE && m.channels == 1) {
        error("White Balance needs a colour picture"); // before its dialog
        return out;
    }
    if (IsPreviewed(id)) {
        out.modals.push_back({PreviewCaption(id), {}, false});
        if (answer != Answer::Ok)
            return out;
    }
    if (!action.button && id == ID_EDIT_SELECT_SIZE) {
        out.modals.push_back({"Select Size", {}, false});
        return out;
    }
    const bool one_channel = m.channels == 1;
    switch (id) {
    case ID_FILE_NEW:
        if (!asked())
            break;
        n.loaded = false;
        n.blank_shown = true;
        start_over();
        out.history = "New Image";
        break;
    case ID_MODE_GRAYSCALE:
        n.mode = Mode::Gray;
        n.channels = 1;
        edited("Grayscale", "Graysacle Image", true, true, true);
        break;
    case ID_MODE_HSV:
    case ID_MODE_YCRCB:
        if (one_channel) {
            error(id == ID_MODE_HSV ? "HSV Color needs a colour picture"
                                    : "YCrCb Color needs a colour picture");
            break;
        }
        n.mode = id == ID_MODE_HSV ? Mode::Hsv : Mode::Ycrcb;
        edited(id == ID_MODE_HSV ? "HSV Color" : "YCrCb Color",
               id == ID_MODE_HSV ? "HSV Image" : "YCrCb Image", true, true, true);
        break;
    case ID_MODE_RGB: {
        const bool converts = m.mode == Mode::Hsv || m.mode == Mode::Ycrcb;
        if (converts && one_channel) {
            error("RGB Color needs a colour picture");
            break;
        }
        n.mode = Mode::Bgr;
        edited("RGB Color", "RGB Image", converts, true, true);
        break;
    }
    case ID_ADJUST_INVERT:
        edited("Invert", "Invert Image", true, true);
        break;
    case ID_ADJUST_EQUALIZE:
        edited("Equalize", "Histogram Equalization", true, true);
        break;
    case ID_ADJUST_AUTO_LEVELS:
        edited("Auto Levels", "Auto Levels", true, true);
        break;
    case ID_ADJUST_LEVELS:
        edited("Levels", "Adjust Image Levels", true, true);
        break;
    case ID_ADJUST_CURVES:
        edited("Curves", "Adjust Image Curves", true, true);
        break;
    case ID_ADJUST_HUE_SATURATION:
        edited("Hue / Saturation", "Adjust Hue and Saturation", true, true);
        break;
    case ID_ADJUST_WHITE_BALANCE:
    case ID_ADJUST_AUTO_WHITE_BALANCE: {
        const bool automatic = id == ID_ADJUST_AUTO_WHITE_BALANCE;
        if (one_channel) {
            error(automatic ? "Auto White Balance needs a colour picture"
                            : "White Balance needs a colour picture");
            break;
        }
        edited(automatic ? "Auto White Balance" : "White Balance",
               automatic ? "Auto White Balance" : "White Balance", true, true);
        break;
    }
    case ID_FILTER_SHARPEN:
        edited("Sharpen", "Sharpen Image", true, true);
        break;
    case ID_ROTATE_180:
        edited("Rotate 180", "Rotate Image 180", true, false);
        break;
    case ID_ROTATE_90CW:
        edited("Rotate 90 CW", "Rotate Image 90CW", true, false);
        break;
    case ID_ROTATE_90CCW:
        edited("Rotate 90 CCW", "Rotate Image 90 CCW", true, false);
        break;
    case ID_IMAGE_FLIP_HORIZONTAL:
        edited("Flip Horizontal", "Flip Image Horizontal", true, false);
        break;
    case ID_IMAGE_FLIP_VERTICAL:
        edited("Flip Vertical", "Flip Image Vertical", true, false);
        break;
    case ID_ADJUST_BRIGHTNESS:
        edited("Brightness", "Adjust Image Brightness", true, true);
        break;
    case ID_ADJUST_CONTRAST:
        edited("Contrast", "Adjust Image Contrast", true, true);
        break;
    case ID_ADJUST_THRESHOLD:
        n.channels = 1;
        edited("Threshold", "Image Threshold", true, true);
        break;
    case ID_ROTATE_ARBITRARY:
        edited("Arbitrary rotation", "Image Rotation", true, false);
        break;
    case ID_IMAGE_SIZE:
        edited("Image Size", "Resize Image", true, false);
        break;
    case ID_IMAGE_SCALE:
        edited("Scale Image", "Scale Image", true, true);
        break;
    case ID_IMAGE_STRAIGHTEN:
        edited("Straighten", "Straighten Image", true, true);
        break;
    case ID_FILTER_BLUR:
        edited("Blur", "Blur Image", true, false);
        break;
    case ID_FILTER_NOISE:
        edited("Noise", "Noise Image", true, false);
        break;
    case ID_FILTER_DISTORT:
        edited("Distort", "Distort Image", true, false);
        break;
    case ID_FILTER_EDGE:
        n.channels = 1;
        edited("Edge Detection", "Image Edge Detection", true, false);
        break;
    case ID_EDIT_SELECT_ALL:
        break; // and Deselect: nothing changes
    case ID_IMAGE_CROP:
        edited("Crop", "Crop Image", true, false);
        break;
    case ID_EDIT_REDACT:
        edited("Redact Selection", "Redact Selection", true, true);
        break;
    case ID_EDIT_COPY:
        n.clipboard = true;
        break;
    case ID_EDIT_PASTE:
        // The copied picture, read back as an opened one is: blue-green-red.
        n.mode = Mode::Bgr;
        n.channels = 3;
        n.pasted = true;
        if (m.loaded) {
            edited("Paste", "Paste Image", true, true, true);
            break;
        }
        n.has_image = n.loaded = true;
        start_over();
        n.blank_shown = false;
        if (n.histogram)
            n.plot_shown = 0;
        n.plots_fresh = n.histogram;
        out.history = "Paste Image";
        out.changes_image = true;
        break;
    case ID_VIEW_INFO:
        n.info = !m.info;
        break;
    case ID_VIEW_HISTOGRAM:
        n.histogram = !m.histogram;
        n.plot_shown = n.histogram ? 0 : -1;
        if (n.histogram)
            n.plots_fresh = true;
        break;
    case ID_VIEW_HISTORY:
        n.history = !m.history;
        break;
    case ID_FILE_PRINT:
        out.modals.push_back({"Print Preview", {}, false});
        break;
    case ID_FILE_APPLY_OTHERS:
        out.modals.push_back({"Apply to Other Pictures", {}, false});
        break;
    case ID_FILE_SAVE_RECIPE:
        // Paste alone cannot be made on other pictures.
        if (std::all_of(m.undo.begin(), m.undo.end(),
                        [](const UndoStep& step) { return std::string(step.name) == "Paste"; }))
            error("There is nothing to save as a recipe");
        else
            out.modals.push_back({"Save Edits as Recipe", {}, false});
        break;
    case ID_HELP_HELP:
        out.modals.push_back({"HELP", "Tarvio edits", true});
        break;
    case ID_HELP_AUTHOR:
        out.modals.push_back({"Author", "Tarvio is written", true});
        break;
    default:
        break;
    }
    return out;
}

// What `action` does in `m`.
inline Outcome Predict(const Model& m, const Action& action) {
    Outcome out = PredictWithLine(m, action);
    if (!m.history)
        out.history = nullptr;
    return out;
}

} // namespace editor_test::model
