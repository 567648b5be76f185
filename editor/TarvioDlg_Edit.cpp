// Edit menu: Undo and Redo, Copy and Paste, and the selection.

#include "editor/TarvioDlg.h"

#include "dialogs/CommandError.h"
#include "dialogs/SelectSizeDialog.h"
#include "imaging/PngEncoder.h"
#include "loader/ImageLoader.h"
#include "platform/Clipboard.h"
#include "platform/DisplayWindows.h"
#include "platform/ImageConversion.h"
#include "platform/Menu.h"
#include "platform/Progress.h"
#include "platform/WaitCursor.h"
#include "res/resource.h"

#include <opencv2/core.hpp>
#include <optional>

namespace {

// Runs the Edit commands, passing each one's work to Guard and throwing CommandError when a copy
// or paste cannot go on. The selection is kept by the image window, so Selection and SetSelection
// are the way to it. Redact and a paste over a loaded picture hand ApplyEdit a separate image,
// while a paste into an empty editor commits its picture directly. Paste loads under a progress
// window and sets the new picture only after the checks for cancelling and failure.
constexpr const char* kPastedName = "Pasted Image";

// A picture offered only decoded: its size is checked before any pixel is converted.
LoadedImage FromQImage(const QImage& offered, std::uint64_t held) {
    ImageDimensions size;
    size.width = std::uint32_t(offered.width());
    size.height = std::uint32_t(offered.height());
    const ImageLimits& whole = GetImageLimits();
    // Memory already held comes off the limit. The amounts are unsigned, so the test keeps the
    // difference from wrapping: a limit of 1000 with 1200 held gives 0, not a huge number.
    const ImageLimits limits =
        held == 0 ? whole : LimitsFor(whole.memory > held ? whole.memory - held : 0);
    const std::string refusal = SizeRefusal(size, limits);
    if (!refusal.empty())
        return LoadFailure(refusal);
    try {
        // This is the channel order and depth of CV_8UC3. Grey pictures also become three channels
        // here, and transparency is lost.
        const QImage bgr = offered.convertToFormat(QImage::Format_BGR888);
        if (bgr.isNull())
            return LoadFailure("its contents are not an image that Tarvio can read");
        // The view borrows the pixels of bgr. Rows are padded to four bytes, so the stride must be
        // passed: 5 pixels take 15 bytes, but the next row starts at 16.
        const cv::Mat view(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                           std::size_t(bgr.bytesPerLine()));
        LoadedImage loaded;
        // The clone owns its pixels; the view's would be gone once bgr is destroyed on return.
        loaded.image = view.clone();
        return loaded;
    } catch (const std::exception&) {
        return LoadFailure(kNoMemoryReason);
    }
}

// The ratios of Edit > Selection Ratio, by command, in menu order.
struct RatioItem {
    int command;
    platform::SelectionRatio ratio;
};
// The divisions need a floating-point operand: 4 / 3 in integers would give 1, the same as 1:1.
constexpr RatioItem kRatios[] = {
    {ID_EDIT_RATIO_FREE, {}},       {ID_EDIT_RATIO_ORIGINAL, {0, true}},
    {ID_EDIT_RATIO_1_1, {1}},       {ID_EDIT_RATIO_4_3, {4.0 / 3}},
    {ID_EDIT_RATIO_3_2, {3.0 / 2}}, {ID_EDIT_RATIO_16_9, {16.0 / 9}},
    {ID_EDIT_RATIO_5_4, {5.0 / 4}},
};

// Black in the colour space the channels hold: in YCrCb no light and no colour, which puts
// both colour differences at their middle.
cv::Scalar Black(const cv::Mat& image, const ImageMode& mode) {
    if (!mode.ycrcb || image.channels() != 3)
        return cv::Scalar::all(0);
    const double middle = image.depth() == CV_8U    ? 128
                          : image.depth() == CV_16U ? 32768
                          : image.depth() == CV_32F ? 0.5
                                                    : 0;
    // OpenCV orders the channels Y, Cr, Cb. With zeros in all three, an 8-bit pixel would turn out
    // green, at about 135, instead of black.
    return cv::Scalar(0, middle, middle);
}

} // namespace

void CTarvioDlg::OnEditUndo(platform::CommandState*) {
    Guard("Undo", [this] { TakeHistoryEntry(false); });
}

void CTarvioDlg::OnEditRedo(platform::CommandState*) {
    Guard("Redo", [this] { TakeHistoryEntry(true); });
}

// In pixels of m_image, as OnEditCopy uses it directly as a region. Empty means either no
// selection or no loaded picture, so callers need only test empty().
cv::Rect CTarvioDlg::Selection() const {
    if (!m_loaded)
        return {};
    return platform::getWindowSelection(kImageWindow);
}

void CTarvioDlg::SetSelection(const cv::Rect& selection) {
    platform::setWindowSelection(kImageWindow, selection);
}

// Each press does one thing: it leaves full screen, or else clears the selection. False means
// there was nothing to do.
bool CTarvioDlg::OnEscapeKey() {
    // Full screen is left first; the window's own rules follow once back in it.
    if (IsFullScreen()) {
        m_full_screen.Leave();
        return true;
    }
    if (Selection().empty())
        return false;
    SetSelection({});
    return true;
}

void CTarvioDlg::OnEditSelectAll(platform::CommandState*) {
    Guard(
        "Select All", [this] { SetSelection(cv::Rect(0, 0, m_image.cols, m_image.rows)); }, false);
}

void CTarvioDlg::OnEditDeselect(platform::CommandState*) {
    Guard(
        "Deselect", [this] { SetSelection({}); }, false);
}

void CTarvioDlg::OnEditSelectSize(platform::CommandState*) {
    Guard(
        "Select Size",
        [this] {
            SelectSizeDialog dlg(Selection(), cv::Size(m_image.cols, m_image.rows), GetSafeHwnd());
            // The selection stays as it was unless Run returns true.
            if (dlg.Run())
                SetSelection(dlg.m_selection);
        },
        false);
}

void CTarvioDlg::OnEditSelectionRatio(platform::CommandState* state) {
    Guard(
        "Selection Ratio",
        [this, command = state->id()] {
            for (const RatioItem& item : kRatios)
                if (item.command == command) {
                    m_ratio_command = command;
                    // The fields are copied one by one so that the portrait flag, switched
                    // separately by OnEditRatioPortrait, survives a change of ratio.
                    m_selection_ratio.fixed = item.ratio.fixed;
                    m_selection_ratio.picture = item.ratio.picture;
                }
            ShowSelectionRatio();
        },
        false);
}

void CTarvioDlg::OnEditRatioPortrait(platform::CommandState*) {
    Guard(
        "Selection Ratio",
        [this] {
            m_selection_ratio.portrait = !m_selection_ratio.portrait;
            ShowSelectionRatio();
        },
        false);
}

// Brings the menu, the window and the present selection into line with m_ratio_command and
// m_selection_ratio. Call it after changing either one.
void CTarvioDlg::ShowSelectionRatio() {
    if (platform::Menu* menu = GetMenu()) {
        for (const RatioItem& item : kRatios)
            menu->CheckMenuItem(item.command, item.command == m_ratio_command
                                                  ? platform::MF_CHECKED
                                                  : platform::MF_UNCHECKED);
        menu->CheckMenuItem(ID_EDIT_RATIO_PORTRAIT, m_selection_ratio.portrait
                                                        ? platform::MF_CHECKED
                                                        : platform::MF_UNCHECKED);
    }
    platform::setWindowSelectionRatio(kImageWindow, m_selection_ratio);
    // The selection there is takes the ratio at once, about its centre.
    const cv::Rect selection = Selection();
    const cv::Size size(m_image.cols, m_image.rows);
    if (!selection.empty())
        SetSelection(platform::ApplySelectionRatio(selection, m_selection_ratio.For(size), size));
}

void CTarvioDlg::OnEditRedact(platform::CommandState*) {
    Guard("Redact Selection", [this] {
        // Clipped because a region reaching outside the image makes OpenCV throw: in a picture 100
        // wide, a selection from 90 with width 20 becomes 10 wide.
        const cv::Rect selection = Selection() & cv::Rect(0, 0, m_image.cols, m_image.rows);
        if (selection.empty())
            return;
        const ImageMode mode = CurrentMode();
        // A solid box, unlike a blur or a mosaic, leaves nothing of what it covers to recover.
        cv::Mat result = m_image.clone();
        // The region shares pixels with result, so this writes into the clone. Writing into
        // m_image would also alter m_clean_image where the two share pixels, as they do after a
        // save.
        result(selection).setTo(Black(result, mode));
        ApplyEdit("Redact Selection", result, mode, kShow | kHistogram, "Redact Selection");
    });
}

void CTarvioDlg::OnEditCopy(platform::CommandState*) {
    Guard("Copy", [this] {
        const cv::Rect selection = Selection();
        // Neither choice copies pixels; the region is a view into m_image.
        const cv::Mat part = selection.empty() ? m_image : m_image(selection);
        QImage image;
        // Stays empty when the picture cannot be encoded as PNG; the clipboard then still gets the
        // converted image.
        std::vector<uchar> png;
        // A large picture takes a while to convert and encode; the window keeps painting.
        platform::RunWithProgress(GetSafeHwnd(), "Copy", "Copying the picture...",
                                  [&](platform::TaskProgress& progress) {
                                      progress.Set(-1);
                                      image = platform::ToQImage(part);
                                      if (CanEncodePng(part))
                                          png = EncodePng(part, PngOptions{});
                                  });
        if (image.isNull())
            throw CommandError("This picture cannot be copied.");
        platform::SetClipboardPicture(std::move(image), png);
    });
}

void CTarvioDlg::OnEditPaste(platform::CommandState*) {
    Guard("Paste", [this] { Paste(); });
}

void CTarvioDlg::Paste() {
    const platform::ClipboardPicture offered = platform::GetClipboardPicture();
    if (offered.file.empty() && offered.bytes.empty() && offered.image.isNull())
        throw CommandError("The clipboard holds no picture to paste.");
    LoadedImage loaded;
    bool dropped = false;
    // The first source present is the only one tried: a file, then encoded bytes, then the decoded
    // image. If it fails, the others are not tried.
    const auto load = [&](std::uint64_t held) {
        if (!offered.file.empty())
            return LoadImageFile(offered.file, held);
        if (!offered.bytes.empty())
            return LoadImageBytes(offered.bytes, offered.type, held);
        return FromQImage(offered.image, held);
    };
    const bool cancelled = platform::RunWithProgress(
        GetSafeHwnd(), "Paste", "Pasting the picture...", [&](platform::TaskProgress& progress) {
            progress.Set(-1);
            // As for Open: rather than refuse a picture, the steps' pixels are given up.
            loaded = load(m_edits.Bytes());
            // The order of the tests matters: kept pictures are dropped only after a failure for
            // want of memory, and the second try, with nothing held, runs only if DropKeptPictures
            // returns true.
            if (!loaded.ok() && loaded.reason.find(kNeedsMoreMemory) != std::string::npos &&
                DropKeptPictures()) {
                dropped = true;
                loaded = load(0);
            }
        });
    // Comes before the cancel and failure checks, because the steps have lost their pixels even if
    // the paste goes no further.
    if (dropped)
        RefreshUndoRedo();
    if (cancelled)
        return;
    if (!loaded.ok())
        throw CommandError(offered.file.empty()
                               ? "Could not paste the picture: " + loaded.reason + "."
                               : "Could not paste \"" + offered.file +
                                     "\" as an image: " + loaded.reason + ".");

    auto source = std::make_shared<PictureSource>();
    source->file_name = kPastedName;
    source->metadata = std::move(loaded.metadata);
    // Reads the profile from source, since loaded.metadata has just been moved from.
    source->colours = platform::DisplayColours(source->metadata.icc);
    ImageMode mode;
    mode.gray = loaded.image.channels() == 1;
    mode.bgr = !mode.gray;
    // The old selection was made on the previous picture and may not fit the new one.
    SetSelection({});
    if (!m_loaded) {
        // Nothing to go back to: the pasted picture starts afresh, as an opened one does.
        m_edits.Reset();
        // Must precede Commit, which is given source by move and leaves the pointer null here.
        Fitted fitted = FitToImageFrame(loaded.image, &source->colours);
        m_clean_image = loaded.image;
        Commit({loaded.image, mode, std::move(source)});
        ShowFitted(std::move(fitted));
        platform::setWindowZoom(kImageWindow, platform::Zoom::Fit);
        Invalidate(true);
        // Until this is set, Selection() reports nothing, and a further paste would start afresh
        // instead of becoming an edit.
        m_loaded = true;
        RefreshMenu();
        UpdateTitle();
        LogHistory("Paste Image");
        if (m_show_histogram)
            PlotLater();
        return;
    }
    // Source goes along with the edit, so the pasted picture brings its own name, metadata and
    // display colours.
    ApplyEdit("Paste", loaded.image, mode, kShow | kMenu | kHistogram | kRepaint, "Paste Image", {},
              {}, std::move(source));
    platform::setWindowZoom(kImageWindow, platform::Zoom::Fit);
}
